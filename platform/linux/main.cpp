// Program entry point. A dedicated server started with exactly "-d" runs the
// game at once, as it is; everything else goes through the launcher, which
// finds the data and home folders first.
#include "engine/system/system.h"
#include "platform/linux/launcher.h"

#include <cstring>

int main(int argc, char **argv)
{
    for(int i = 0; i < argc; i++) if(!strcmp(argv[i], "-d"))
    {
        gamemain(argc, argv);
        return 0;
    }
    return launchgame(argc, argv);
}
