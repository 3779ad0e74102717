#include <QCoreApplication>

// The floor of a command-line run: a Qt program that makes its application object and ends,
// built with the same flags as the command-line tool.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return 0;
}
