// The positional-audio link: a voice-chat program running beside the game
// places the other players' voices in space when the game tells it where the
// player stands and looks. That program makes a block of POSIX shared memory;
// the game attaches when the block exists, rewrites it once per frame and
// never reads it. The reader takes a new tick as the sign of fresh data, so
// the block is written without locks.
//
// The block (1068 bytes, native byte order):
//   0   uint32     version, 1
//   4   uint32     tick, incremented before each write (the first write stores 1)
//   8   float[3]   avatar position: (-x, z, y) / 8 of the player (its second axis is up)
//   20  float[3]   avatar front: (sin yaw cos pitch, sin pitch, cos yaw cos pitch)
//   32  float[3]   avatar top: the front with pitch + 90 degrees
//   44  uint32[256] identity: the program's name as wide characters, zero padded
#include "engine/sound/sound.h"
#include "engine/script/script.h"
#include "engine/gamehooks/gamehooks.h"
#include "engine/physics/physics.h"

#include <cmath>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

enum
{
    LINK_SIZE = 1068,
    LINK_VERSION = 0, LINK_TICK = 4, LINK_POSITION = 8, LINK_FRONT = 20, LINK_TOP = 32, LINK_IDENTITY = 44,
    LINK_IDENTITYCHARS = 256
};

static int linkfd = -1;
static uchar *linkblock = nullptr;
static uint linktick = 0;     // kept when the block is attached again
static char linkname[64] = "";

INTVARFN(mumble, 0, 1, 1, IDF_PERSISTENT, { if(mumble) openmumble(); else closemumble(); });

void setpositionalaudioname(const char *name) { copytext(linkname, name ? name : "", sizeof(linkname)); }

static const char *blockname()
{
    if(!linkname[0]) formattext(linkname, sizeof(linkname), "/MumbleLink.%d", int(getuid()));
    return linkname;
}

static void put32(int offset, uint v) { memcpy(linkblock + offset, &v, 4); }
static void putvec(int offset, float x, float y, float z)
{
    float v[3] = { x, y, z };
    memcpy(linkblock + offset, v, sizeof(v));
}

void openmumble()
{
    if(!mumble || linkblock) return;
    linkfd = shm_open(blockname(), O_RDWR, S_IRUSR | S_IWUSR);
    if(linkfd < 0) return;
    void *p = mmap(nullptr, LINK_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, linkfd, 0);
    if(p == MAP_FAILED)
    {
        close(linkfd);
        linkfd = -1;
        return;
    }
    linkblock = static_cast<uchar *>(p);
    static const char identity[] = "Quillmarrow";
    for(int i = 0; i < LINK_IDENTITYCHARS; i++) put32(LINK_IDENTITY + 4 * i, i < int(sizeof(identity)) ? uchar(identity[i]) : 0);
}

void closemumble()
{
    if(linkblock) munmap(linkblock, LINK_SIZE);
    linkblock = nullptr;
    if(linkfd >= 0) close(linkfd);
    linkfd = -1;
}

void updatemumble()
{
    if(!linkblock) return;
    const physbody *d = localplayer();
    vec3 o = d ? d->position : vec3(0, 0, 0);
    float yaw = (d ? d->yaw : 0) * RAD, pitch = (d ? d->pitch : 0) * RAD, up = pitch + 90 * RAD;
    put32(LINK_VERSION, 1);
    put32(LINK_TICK, ++linktick);
    putvec(LINK_POSITION, -o.x / 8, o.z / 8, o.y / 8);
    putvec(LINK_FRONT, sinf(yaw) * cosf(pitch), sinf(pitch), cosf(yaw) * cosf(pitch));
    putvec(LINK_TOP, sinf(yaw) * cosf(up), sinf(up), cosf(yaw) * cosf(up));
}
