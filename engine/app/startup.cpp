// Start-up: the command line, the configuration files in their fixed order,
// and bringing up SDL, the network library, the game, the window and GL, the
// console, the effects, the world and sound before the main loop takes over.
#include "engine/platform/platform.h"
#include "engine/app/app.h"
#include "engine/sound/sound.h"
#include "engine/system/system.h"
#include "engine/net/net.h"
#include "engine/script/script.h"
#include "engine/console/console.h"
#include "engine/effects/effects.h"
#include "engine/gui/gui.h"
#include "engine/gl/gl.h"
#include "engine/render/render.h"
#include "engine/physics/physics.h"
#include "engine/shader/shader.h"
#include "engine/world/world.h"
#include "engine/map/map.h"
#include "foundation/random.h"
#include "foundation/stream.h"
#include "engine/gamehooks/gamehooks.h"

#include <SDL/SDL.h>
#include <enet/enet.h>
#include <cstdio>
#include <cstdlib>

growarray<const char *> gameargs;

void writeinitcfg()
{
    stream *f = openutf8("init.cfg", "w");
    if(!f) return;
    f->writetext("// automatically written on exit, DO NOT MODIFY\n// modify settings in game\n");
    // ORDER: the layout of "init.cfg" is fixed, one setting a line.
    const struct { const char *name; int value; } settings[] =
    {
        { "fullscreen", fullscreen }, { "scr_w", scr_w }, { "scr_h", scr_h }, { "colorbits", colorbits },
        { "depthbits", depthbits }, { "stencilbits", stencilbits }, { "fsaa", fsaa }, { "vsync", vsync },
        { "shaders", shaders }, { "shaderprecision", shaderprecision }, { "forceglsl", forceglsl },
        { "soundchans", soundchans }, { "soundfreq", soundfreq }, { "soundbufferlen", soundbufferlen }
    };
    for(const auto &s : settings) f->writef("%s %d\n", s.name, s.value);
    closestream(f);
}

void applyhomeoptions(int argc, char **argv)
{
    for(int i = 1; i < argc; i++)
    {
        if(strncmp(argv[i], "-q", 2)) continue;
        if(setuserdir(argv[i] + 2)) logprint("Using home directory: %s", homedir);
    }
}

static bool anyoption(int argc, char **argv, const char *prefix)
{
    for(int i = 1; i < argc; i++) if(!strncmp(argv[i], prefix, strlen(prefix))) return true;
    return false;
}

// "-f" letters, read left to right: the mode m decides whether shaders are
// used; precision letters only turn them on when nothing decided before.
static void parseshaderletters(const char *letters)
{
    int mode = -1;
    for(const char *c = letters; *c; c++) switch(*c)
    {
        case '0': case 'F': case 'f': mode = 0; break;
        case '1': case '2': case '3':
            shaderprecision = *c - '1';
            if(mode < 0) mode = 1;
            break;
        case 'A': case 'a': forceglsl = 0; mode = 1; break;
        case 'G': case 'g': forceglsl = 1; mode = 1; break;
    }
    shaders = mode > 0 ? 1 : 0;
}

void parsestartoptions(int argc, char **argv, startoptions &opts)
{
    for(int i = 1; i < argc; i++)
    {
        char *arg = argv[i];
        if(arg[0] != '-') { gameargs.add(arg); continue; }
        const char *val = arg + 2;
        // Numbers go straight into the variables: no range check, no on-change.
        switch(arg[1])
        {
            case 'a': fsaa = atoi(val); break;
            case 'b': colorbits = atoi(val); break;
            case 'd': opts.dedicated = atoi(val) > 0 ? atoi(val) : 2; break;
            case 'f': parseshaderletters(val); break;
            case 'g':
                logprint("Setting log file: %s", val);
                openlogfile(val);
                break;
            case 'h':
                scr_h = clampvalue(atoi(val), 200, 10000);
                if(!anyoption(argc, argv, "-w")) scr_w = -1;
                break;
            case 'k':
                if(addsearchdir(val)) logprint("Adding package directory: %s", val);
                break;
            case 'l':
            {
                char *map = normalizepath(arg + 2);
                const char *packages = strstr(map, "packages/");
                opts.loadmap = packages ? packages + strlen("packages/") : map;
                break;
            }
            case 'q': case 'r': break;
            case 's': stencilbits = atoi(val); break;
            case 't': fullscreen = atoi(val); break;
            case 'v': vsync = atoi(val); break;
            case 'w':
                scr_w = clampvalue(atoi(val), 320, 10000);
                if(!anyoption(argc, argv, "-h")) scr_h = -1;
                break;
            case 'x': opts.initscript = val; break;
            case 'z': depthbits = atoi(val); break;
            default:
                if(!parseserveroption(arg)) gameargs.add(arg);
                break;
        }
    }
}

void execconfigfiles()
{
    static const char *const datafiles[] =
    {
        "data/keymap.cfg", "data/stdedit.cfg", "data/menus.cfg", "data/sounds.cfg", "data/brush.cfg"
    };
    for(const char *file : datafiles) runscriptfile(file, true);
    runscriptfile("mybrushes.cfg", false);
    if(serverlistpath()) runscriptfile(serverlistpath(), false);

    // Aliases made while the saved configuration runs are the player's own
    // and are saved again on quit.
    scriptflags |= SCRIPT_PERSISTENT;
    initphase = INIT_LOAD;
    if(!runscriptfile(userconfigpath(), false))
    {
        runscriptfile(defaultspath(), true);
        writecfg(restorepointpath());
    }
    runscriptfile(startupscriptpath(), false);
    initphase = INIT_NORMAL;
    scriptflags &= ~SCRIPT_PERSISTENT;

    textbuf gamecfg;
    formatbuf(gamecfg, "data/game_%s.cfg", gameidstring());
    runscriptfile(gamecfg, true);
    execauthconfig();

    scriptflags |= SCRIPT_PERSISTENT;
    if(runscriptfile("once.cfg", false))
    {
        const char *path = resolvepath("once.cfg", "r");
        if(path) remove(path);
    }
}

void gamemain(int argc, char **argv)
{
    openlogfile(nullptr);
    initphase = INIT_RESET;
    applyhomeoptions(argc, argv);
    runscriptfile("init.cfg", false);
    startoptions opts;
    parsestartoptions(argc, argv, opts);
    initphase = INIT_NORMAL;
    numcpus = clampvalue(processorcount(), 1, 16);

    if(opts.dedicated <= 1)
    {
        logprint("init: sdl");
        if(SDL_Init(SDL_INIT_TIMER | SDL_INIT_AUDIO | SDL_INIT_VIDEO) < 0)
            fatalerror("Unable to initialize SDL: %s", SDL_GetError());
        const SDL_version *v = SDL_Linked_Version();
        consoleprint(CON_INIT, "Library: SDL %u.%u.%u", v->major, v->minor, v->patch);
    }

    logprint("init: net");
    if(enet_initialize() < 0) fatalerror("Unable to initialise network module");
    atexit(enet_deinitialize);
    enet_time_set(0);

    logprint("init: game");
    parsegameargs(gameargs);
    startserver(opts.dedicated > 0, opts.dedicated > 1);
    createlocalplayer();

    logprint("init: video: mode");
    const SDL_VideoInfo *video = SDL_GetVideoInfo();
    if(video)
    {
        desktopw = video->current_w;
        desktoph = video->current_h;
    }
    int usedcolorbits = 0, useddepthbits = 0, usedfsaa = 0;
    setupvideomode(usedcolorbits, useddepthbits, usedfsaa);

    logprint("init: video: misc");
    SDL_WM_SetCaption("Vexa 2: Quillmarrow", nullptr);
    setkeyrepeat(false);
    // Typed characters reach the command line only with SDL's translation on.
    // It stays on: SDL translates a key when it reads the event, so a key
    // read in the same batch as the one that opens the command line would
    // otherwise arrive without its character and be lost.
    SDL_EnableUNICODE(1);
    SDL_ShowCursor(0);

    logprint("init: gl");
    detectglfeatures();
    setupgl(scr_w, scr_h, usedcolorbits, useddepthbits, usedfsaa);
    notexture = texturebyname("packages/textures/notexture.png", false, true, true);
    if(!notexture) fatalerror("could not find core textures");

    logprint("init: console");
    if(!runscriptfile("data/stdlib.cfg", false))
        fatalerror("cannot find data files (you are running from the wrong folder, try .bat file in the main folder)");
    if(!runscriptfile("data/font.cfg", false)) fatalerror("cannot find font definitions");
    if(!selectfont("default")) fatalerror("no default font specified");
    outsideframe = true;
    drawbackground("initializing...");

    logprint("init: gl: effects");
    execshaderconfig();
    initparticles();
    initdecals();

    logprint("init: world");
    viewcamera = dynentat(0);
    blankmap(0, true, nullptr, false);

    logprint("init: sound");
    initsound();

    // The program starts in its main menu; a map or a game joined from here leaves it.
    mainmenu = 1;

    logprint("init: cfg");
    execconfigfiles();

    if(opts.loadmap)
    {
        logprint("init: localconnect");
        requestmap(opts.loadmap);
    }
    if(opts.initscript) evalint(opts.initscript);
    openmumble();

    logprint("init: mainloop");
    mainloop();
}
