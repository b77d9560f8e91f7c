// RavokViewer4: a read-only look at a tracker on a serial port.
//   RavokViewer4 [PORT]   PORT (a name such as ttyUSB0, or a device path) goes in the port box
#include <QApplication>

#include "shell/ProgramHelp.h"
#include "viewer/ViewerWindow.h"

namespace {
constexpr char kUsage[] =
    "usage: RavokViewer4 [PORT]\n"
    "  Shows a tracker's live data and status over a serial port. PORT (a name such as\n"
    "  ttyUSB0, or a device path such as a pseudo-terminal) goes in the port box.\n"
    "  --help, --version\n";
}  // namespace

int main(int argc, char** argv) {
  if (const int rc = ravok::AnswerHelpOrVersion(argc, argv, "RavokViewer4", kUsage); rc >= 0)
    return rc;
  QApplication app(argc, argv);
  QString port;
  const QStringList args = QCoreApplication::arguments();
  for (int i = 1; i < args.size() && port.isEmpty(); ++i)
    if (!args[i].startsWith(QLatin1Char('-'))) port = args[i];
  ravok::viewer::TForm1 form(port);
  form.show();
  return app.exec();
}
