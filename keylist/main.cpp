// KeylistXml: the driver key list creator.
#include <QApplication>

#include "keylist/Unit1.h"
#include "shell/ProgramHelp.h"

namespace {
constexpr char kUsage[] =
    "usage: KeylistXml\n"
    "  Edits a list of Dallas driver keys, keeps it as XML and exports the binary list\n"
    "  trackers load (ravokctl keylist does the same from a shell).\n"
    "  --help, --version\n";
}  // namespace

int main(int argc, char** argv) {
  // A non-negative code means --help or --version was answered and the program ends with it; a
  // negative one starts the window.
  if (const int rc = ravok::AnswerHelpOrVersion(argc, argv, "KeylistXml", kUsage); rc >= 0)
    return rc;
  QApplication app(argc, argv);
  ravok::keylist::TForm1 form;
  form.show();
  return app.exec();
}
