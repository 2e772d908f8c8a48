// Program entry point. A dedicated server started with exactly "-d" skips
// the launcher's options but still runs from the data folder, its folder
// options made absolute first; everything else goes through the launcher,
// which finds the data and home folders first.
#include "engine/system/system.h"
#include "platform/linux/launcher.h"

#include <cstring>

int main(int argc, char **argv)
{
    for(int i = 0; i < argc; i++) if(!strcmp(argv[i], "-d"))
    {
        return launchdedicated(argc, argv);
    }
    return launchgame(argc, argv);
}
