/*
 * Starts the Qt application, hands the main window at most one command-line argument, the
 * program's own name dropped, and runs the event loop.
 */
#include <QApplication>

#include "app/quorvel_main_form.h"

int main(int argc, char* argv[]) {
  QCoreApplication::setApplicationName(QStringLiteral("Quorvel"));
  QCoreApplication::setOrganizationName(QStringLiteral("Brantel"));
  QCoreApplication::setApplicationVersion(QStringLiteral(QUORVEL_VERSION));
  QApplication app(argc, argv);
  QStringList arguments = QCoreApplication::arguments();
  arguments.removeFirst();
  TQuorvelMainForm form(arguments.mid(0, 1));
  form.show();
  return app.exec();
}
