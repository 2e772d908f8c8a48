#include "glwindow.h"
#include "engine/platform/platform.h"
#include "engine/gl/gl.h"
#include "engine/render/render.h"
#include "engine/gl/glcapsimpl.h"
#include "engine/script/script.h"
#include "engine/shader/shader.h"
#include "engine/shader/shaderimpl.h"

#include <SDL/SDL.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>

namespace
{
// Xvfb on a display number it picks itself, stopped when the process ends.
struct privatexserver
{
    pid_t pid = -1;
    ~privatexserver()
    {
        if(pid > 0) { kill(pid, SIGTERM); waitpid(pid, nullptr, 0); }
    }
    // Our server owns display n once its lock file names it and its socket
    // takes connections; false when it died (the number was taken) or never came up.
    bool waitready(int n)
    {
        char lockname[64], socketname[64];
        snprintf(lockname, sizeof(lockname), "/tmp/.X%d-lock", n);
        snprintf(socketname, sizeof(socketname), "/tmp/.X11-unix/X%d", n);
        for(int tries = 0; tries < 2000; tries++)
        {
            if(waitpid(pid, nullptr, WNOHANG) == pid) { pid = -1; return false; }
            char text[32] = "";
            FILE *f = fopen(lockname, "r");
            if(f)
            {
                if(!fgets(text, sizeof(text), f)) text[0] = '\0';
                fclose(f);
            }
            if(atoi(text) == pid)
            {
                sockaddr_un addr = {};
                addr.sun_family = AF_UNIX;
                copytext(addr.sun_path, socketname, sizeof(addr.sun_path));
                int fd = socket(AF_UNIX, SOCK_STREAM, 0);
                bool up = fd >= 0 && !connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr));
                if(fd >= 0) close(fd);
                if(up)
                {
                    setenv("DISPLAY", (":" + std::to_string(n)).c_str(), 1);
                    return true;
                }
            }
            usleep(10000);
        }
        return false;
    }
    bool start()
    {
        // Display numbers spread by process id, away from the ones xvfb-run -a takes first.
        for(int attempt = 0; attempt < 20; attempt++)
        {
            int n = 200 + (int(getpid()) * 7 + attempt * 13) % 700;
            pid_t parent = getpid();
            pid = fork();
            if(pid < 0) return false;
            if(!pid)
            {
                // A test process that dies without its destructors (a
                // sanitizer's report) takes the server with it, and the
                // server holds no pipe of the test's runner open.
                prctl(PR_SET_PDEATHSIG, SIGTERM);
                if(getppid() != parent) _exit(127);
                // QM_XVFB_LOG names a file for the server's messages when a start fails.
                const char *log = getenv("QM_XVFB_LOG");
                if(!freopen("/dev/null", "w", stdout) || !freopen(log ? log : "/dev/null", "w", stderr)) _exit(127);
                std::string display = ":" + std::to_string(n);
                execlp("Xvfb", "Xvfb", display.c_str(), "-screen", "0", "320x240x24", "-nolisten", "tcp", "-noreset",
                       (char *)nullptr);
                _exit(127);
            }
            if(waitready(n)) return true;
            if(pid > 0) { kill(pid, SIGTERM); waitpid(pid, nullptr, 0); pid = -1; }
        }
        return false;
    }
};
privatexserver xserver;
int windowstate = 0; // 0 not tried, 1 open, -1 failed
}
std::string glwindowerror;

bool openglwindow()
{
    if(windowstate) return windowstate > 0;
    windowstate = -1;
    glwindowerror = "Xvfb did not start";
    if(!xserver.start()) return false;
    // Without the X server SDL would fall back on a text-mode driver without GL.
    setenv("SDL_VIDEODRIVER", "x11", 1);
    // llvmpipe draws on the calling thread (unless set): the GL tests run side
    // by side, and with two rasterizer threads alive at exit the leak check's
    // thread-stopping tracer crashed in about one run in three.
    setenv("LP_NUM_THREADS", "0", 0);
    SDL_Init(SDL_INIT_VIDEO);
    glwindowerror = std::string("SDL: ") + SDL_GetError();
    if(!SDL_WasInit(SDL_INIT_VIDEO)) return false;
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
    if(!SDL_SetVideoMode(GLWINDOWSIZE, GLWINDOWSIZE, 0, SDL_OPENGL))
    {
        glwindowerror = std::string("no GL window: ") + SDL_GetError();
        return false;
    }
    windowstate = 1;
    return true;
}

// The settings that detection lowers for the hardware it finds
// (sethardwaredefault in engine/gl/glcaps.cpp). Each start puts back what
// the last detection lowered and nobody changed since, so that a start that
// faked missing capabilities leaves nothing lowered for the tests after it.
static const char *const detectedsettings[] = {
    "batchlightmaps", "blurdepthfx", "depthfxfilter", "depthfxrect", "depthfxsize", "ffdynlights", "filltjoints",
    "fpdepthfx", "glare", "grass", "matskel", "maxdynlights", "maxtexsize", "reservedynlighttc", "reserveshadowmaptc",
    "reservevpparams", "shadowmap", "smoothshadowmappeel", "vacubesize", "vbosize", "waterfallrefract",
    "waterreflect", "waterrefract",
};
enum { NUMDETECTED = sizeof(detectedsettings) / sizeof(detectedsettings[0]) };
struct detectedvalues
{
    int before[NUMDETECTED], after[NUMDETECTED];
    bool taken = false;
};
static int *detectedstore(int i)
{
    identifier *id = findident(detectedsettings[i]);
    return id && id->kind == ID_VAR ? id->intstore : nullptr;
}

detectedsettingsguard::detectedsettingsguard()
{
    for(int i = 0; i < NUMDETECTED; i++)
    {
        int *v = detectedstore(i);
        values.push_back(v ? *v : 0);
    }
}

detectedsettingsguard::~detectedsettingsguard()
{
    for(int i = 0; i < NUMDETECTED; i++)
        if(int *v = detectedstore(i)) *v = values[size_t(i)];
}

int startgl(int shadersval, int forceglslval, const char *nocaps)
{
    static bool started = false;
    static detectedvalues detected;
    for(int i = 0; i < NUMDETECTED; i++)
        if(int *v = detectedstore(i))
        {
            if(detected.taken && *v == detected.after[i]) *v = detected.before[i];
            detected.before[i] = *v;
        }
    if(started) releaseshaders();
    started = true;
    shaders = shadersval;
    forceglsl = forceglslval;
    if(nocaps && *nocaps) setenv("QM_TEST_NOGLCAPS", nocaps, 1);
    else unsetenv("QM_TEST_NOGLCAPS");
    glprocaddress = SDL_GL_GetProcAddress;
    detectglfeatures();
    setupgl(GLWINDOWSIZE, GLWINDOWSIZE, 0, 0, 0);
    unsetenv("QM_TEST_NOGLCAPS");
    for(int i = 0; i < NUMDETECTED; i++)
        if(int *v = detectedstore(i)) detected.after[i] = *v;
    detected.taken = true;
    resetvertexbuilder();
    return renderpath;
}

void resolveusedshaders()
{
    shadertable.each([](const char *, shaderdef &s) { if(s.used && !s.detail) resolvedetailshader(&s, true, true); });
}

int startmodelgl(int shadersval, const char *nocaps)
{
    int path = startgl(shadersval, -1, nocaps);
    char cwd[4096];
    EXPECT_TRUE(getcwd(cwd, sizeof(cwd)));
    EXPECT_EQ(chdir(QM_SOURCE_DIR), 0);
    execshaderconfig();
    resolveusedshaders();
    if(!notexture) notexture = texturebyname("packages/textures/notexture.png", 0, true, true);
    EXPECT_EQ(chdir(cwd), 0);
    return path;
}

int consolemark()
{
    clearconsole();
    return 0;
}

std::string consolesince(int mark)
{
    std::string out;
    for(int i = numconsolelines() - 1; i >= 0; i--)
    {
        out += getconsoleline(i).text;
        out += "\n";
    }
    return out;
}

uint readpixel(int x, int y)
{
    uchar px[4] = {};
    glReadBuffer(GL_BACK);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    return uint(px[0]) << 16 | uint(px[1]) << 8 | px[2];
}

void drawscreenquad()
{
    pushidentitymatrices();
    glBegin(GL_QUADS);
    glVertex2f(-1, -1); glVertex2f(1, -1); glVertex2f(1, 1); glVertex2f(-1, 1);
    glEnd();
    popmatrices();
}

capturedlog::capturedlog()
{
    char dir[] = "/tmp/qmglrenderXXXXXX";
    if(mkdtemp(dir)) path = std::string(dir) + "/log.txt";
    openlogfile(path.c_str());
}

std::string capturedlog::finish()
{
    closelogfile();
    std::ifstream f(path);
    std::stringstream text;
    text << f.rdbuf();
    unlink(path.c_str());
    rmdir(path.substr(0, path.rfind('/')).c_str());
    return text.str();
}

startfolder::startfolder()
{
    if(!getcwd(cwd, sizeof(cwd))) cwd[0] = '\0';
}

startfolder::~startfolder()
{
    if(*cwd) { EXPECT_EQ(chdir(cwd), 0); }
}

void restorereleasedtextures()
{
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof(cwd)));
    ASSERT_EQ(chdir(QM_SOURCE_DIR), 0);
    restorealltextures();
    EXPECT_EQ(chdir(cwd), 0);
}
