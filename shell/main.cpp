// RavokManager4: the configuration manager.
#include <QApplication>
#include <QCommandLineParser>

#include "operations/ManagerSettings.h"
#include "shell/ManagerParts.h"
#include "shell/ManagerWindow.h"
#include "shell/ProgramHelp.h"

namespace {
// Printed by the early --help answer; it lists the same options the parser below registers.
constexpr char kUsage[] =
    "usage: RavokManager4 [--port PATH]... [--usb-sim SOCKET] [--settings FILE]\n"
    "  The Ravok tracker configuration manager.\n"
    "  --port PATH        also list this serial port (a pseudo-terminal); repeatable\n"
    "  --usb-sim SOCKET   the simulated tracker's USB side (ravok-tracker-sim --usb SOCKET)\n"
    "                     as the USB tracker\n"
    "  --settings FILE    this settings file instead of the program's\n"
    "  --help, --version\n";
}  // namespace

int main(int argc, char** argv) {
  // Answered before the application exists, so that they work without a display.
  if (const int rc = ravok::AnswerHelpOrVersion(argc, argv, "RavokManager4", kUsage); rc >= 0)
    return rc;
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("RavokManager4"));

  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Ravok tracker configuration manager"));
  parser.addHelpOption();
  parser.addOption({QStringLiteral("port"),
                    QStringLiteral("Also list this serial port (a path, e.g. a pseudo-terminal); "
                                   "repeatable."),
                    QStringLiteral("PATH")});
  parser.addOption({QStringLiteral("settings"),
                    QStringLiteral("Use this settings file instead of the program's."),
                    QStringLiteral("FILE")});
  parser.addOption({QStringLiteral("usb-sim"),
                    QStringLiteral("Use the simulated tracker's USB side on this socket "
                                   "(ravok-tracker-sim --usb SOCKET) as the USB tracker."),
                    QStringLiteral("SOCKET")});
  // An unknown option or a missing value makes process() print an error and end the program.
  parser.process(app);

  ravok::ManagerOptions options;
  // Every --port occurrence is kept, in command-line order.
  options.extraPorts = parser.values(QStringLiteral("port"));
  // Empty when --usb-sim is not given.
  options.usbSimSocket = parser.value(QStringLiteral("usb-sim"));
  // Without --settings the path is derived from the executable's own file path.
  options.settingsFile = parser.isSet(QStringLiteral("settings"))
                             ? parser.value(QStringLiteral("settings"))
                             : ravok::SettingsFilePath(QCoreApplication::applicationFilePath());

  ravok::ManagerWindow window(options);
  // The style at the saved position, applied once the window exists.
  window.ComboBox7Change();
  window.show();
  // Returns when the event loop is quit, normally after the last window closes; its value becomes
  // the process's exit status.
  const int rc = app.exec();
  // The server connection and the serial port are closed by the window's state.
  return rc;
}
