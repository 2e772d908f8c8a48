#include "glwindow.h"
#include "engine/platform/platform.h"

#include <SDL/SDL.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>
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
    bool start()
    {
        int fds[2];
        if(pipe(fds)) return false;
        pid = fork();
        if(pid < 0) return false;
        if(!pid)
        {
            close(fds[0]);
            std::string fd = std::to_string(fds[1]);
            if(!freopen("/dev/null", "w", stderr)) _exit(127);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "320x240x24", "-nolisten", "tcp",
                   "-noreset", (char *)nullptr);
            _exit(127);
        }
        close(fds[1]);
        char buf[32] = "";
        ssize_t n = read(fds[0], buf, sizeof(buf) - 1);
        close(fds[0]);
        if(n <= 0) return false;
        buf[n] = '\0';
        std::string display = ":" + std::to_string(atoi(buf));
        setenv("DISPLAY", display.c_str(), 1);
        return true;
    }
};
privatexserver xserver;
int windowstate = 0; // 0 not tried, 1 open, -1 failed
}

bool openglwindow()
{
    if(windowstate) return windowstate > 0;
    windowstate = -1;
    if(!xserver.start()) return false;
    // The server may announce itself a moment before it takes clients.
    for(int tries = 0; tries < 200; tries++)
    {
        if(SDL_Init(SDL_INIT_VIDEO) == 0) break;
        usleep(10000);
    }
    if(!SDL_WasInit(SDL_INIT_VIDEO)) return false;
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
    if(!SDL_SetVideoMode(GLWINDOWSIZE, GLWINDOWSIZE, 0, SDL_OPENGL)) return false;
    windowstate = 1;
    return true;
}

int startgl(int shadersval, int forceglslval, const char *nocaps)
{
    static bool started = false;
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
    resetvertexbuilder();
    return renderpath;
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
