// Map and demo files on the file channel. Until the client can take a map
// or demo from the server, such files are dropped unread.
#include "game/protocol/protocolimpl.h"

void readfiletransfer(databuffer &) {}
