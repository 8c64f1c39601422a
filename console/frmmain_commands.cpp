// frmMain: the command buttons' handlers and the reply decoder.
#include "console/frmmain.h"

void frmMain::BindCommandHandlers() {}

void frmMain::DecodeReply() {}
