// thermodesk: the ZT48 test console.
//
// The program itself is td::RunProgram (console/program.h); here it gets its
// QApplication and the serial library on the system's lock folder.
#include <QApplication>

#include "console/program.h"
#include "platform/sio_posix.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    td::PosixSio sio;
    return td::RunProgram(sio);
}
