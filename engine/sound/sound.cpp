// Sound: short samples on SDL_mixer channels, without position (interface and
// own-player sounds) or at a place in the world, attenuated by distance and
// panned by direction from the camera; map sound entities that start and stop
// their loops as the camera comes and goes; and one music track.
//
// Sounds are numbered configs of consecutive slots (the alternatives of one
// sound), in two sets: game sounds from "data/sounds.cfg" and map sounds from
// a map's configuration. Samples are shared by name and load on first use.
//
// Threads: the main thread owns everything. SDL_mixer's audio thread only
// reports finished channels, and all it touches is the atomic `inuse` of a
// channel record; the records live in a fixed array, so it never sees one
// move. A finished record keeps its entity until the main thread reaps it
// (reapchannels) and clears the entity's flag there.
//
// A channel names its map entity by index in the map's entity list, never by
// the record, which the editor and the game free and replace: the entity
// store stops an entity's sounds before it frees or retypes the record
// (stopentitysounds), and each frame a channel whose index no longer names a
// sound entity is halted. The main thread takes
// the audio lock while it halts, sets up and starts a channel, and while it
// hands changed volumes and pans to the mixer.
#include "engine/platform/platform.h"
#include "engine/sound/sound.h"
#include "engine/script/script.h"
#include "engine/gui/gui.h"
#include "engine/world/world.h"
#include "engine/map/map.h"
#include "foundation/random.h"
#include "foundation/stream.h"
#include "engine/gamehooks/gamehooks.h"
#include "engine/physics/physics.h"

#include <SDL/SDL.h>
#include <SDL/SDL_mixer.h>
#include <atomic>
#include <cmath>

static void soundvolchanged();
static void musicvolchanged();

INTVARFN(soundvol, 0, 255, 255, IDF_PERSISTENT, { soundvolchanged(); });
INTVARFN(musicvol, 0, 128, 255, IDF_PERSISTENT, { musicvolchanged(); });
INTVARFN(soundchans, 1, 32, 128, 0, { deferchange("sound configuration", INIT_RESET, CHANGE_SOUND); });
INTVARFN(soundfreq, 0, 22050, 44100, 0, { deferchange("sound configuration", INIT_RESET, CHANGE_SOUND); });
INTVARFN(soundbufferlen, 128, 1024, 4096, 0, { deferchange("sound configuration", INIT_RESET, CHANGE_SOUND); });
INTVAR(stereo, 0, 1, 1);
INTVARF(maxsoundradius, 0, 340, 10000, IDF_PERSISTENT);
INTVARF(maxsoundsatonce, 0, 7, 100, IDF_PERSISTENT);
INTVAR(dbgsound, 0, 0, 1);

enum { MAXCHANNELS = 128 };

struct soundsample
{
    char *name = nullptr;         // below "packages/sounds/", without extension
    Mix_Chunk *chunk = nullptr;   // none until loaded
};

struct soundslot
{
    soundsample *sample;
    int volume;                   // 255 is full volume
};

struct soundconfig
{
    int slot, numslots;           // consecutive slots: the alternatives
    int maxuses;                  // channels at once; 0 no limit
};

struct soundchannel
{
    std::atomic<bool> inuse { false };  // cleared by the audio thread when the channel ends
    vec3 loc;                     // x below -1e15: no position
    soundslot *slot = nullptr;
    int ent = -1;                 // index of the map entity it plays for, or -1
    int radius = 0;
    int volume = -1, pan = -1;    // -1 until first computed
    bool dirty = false;           // volume or pan not yet given to the mixer

    bool hasloc() const { return loc.x >= -1e15f; }
    void clearloc() { loc = vec3(-1e16f, -1e16f, -1e16f); }
};

bool nosound = true;
static int mixerchannels = 0;     // soundchans at the last successful open

static chaintable<const char *, soundsample> samples(1024);
static growarray<soundconfig> gameconfigs, mapconfigs;
static growarray<soundslot> gameslots, mapslots;

// Records are made as the mixer's channels are first needed, up to
// mixerchannels, and never move; the count only grows under the audio lock.
static soundchannel channels[MAXCHANNELS];
static std::atomic<int> numchannels { 0 };

static int lastsoundmillis = -1, soundsatonce = 0;

static Mix_Music *music = nullptr;
static SDL_RWops *musicrw = nullptr;
static stream *musicstream = nullptr;
static char *musicpath = nullptr, *musiconend = nullptr;

// --- Channel records -------------------------------------------------------------------------

// Audio thread, under the mixer's lock: a channel ended or was halted.
static void channelfinished(int n)
{
    if(n >= 0 && n < numchannels.load()) channels[n].inuse.store(false);
}

// The sound entity a channel plays for; none when it has none, or when its
// index no longer names a sound entity.
static worldentity *channelentity(const soundchannel &c)
{
    growarray<worldentity *> &ents = mapentities();
    if(c.ent < 0 || !ents.inrange(c.ent)) return nullptr;
    worldentity *e = ents[c.ent];
    return e && e->type == ET_SOUND ? e : nullptr;
}

static void releasechannel(int n)
{
    soundchannel &c = channels[n];
    c.inuse.store(false);
    if(c.ent >= 0)
    {
        growarray<worldentity *> &ents = mapentities();
        if(ents.inrange(c.ent) && ents[c.ent]) ents[c.ent]->soundplaying = false;
        c.ent = -1;
    }
    c.slot = nullptr;
}

// Finished records give up their entities (main thread).
static void reapchannels()
{
    for(int i = 0, n = numchannels.load(); i < n; i++)
        if(!channels[i].inuse.load() && channels[i].slot) releasechannel(i);
}

static void haltchannel(int n)
{
    Mix_HaltChannel(n);
    releasechannel(n);
}

static bool channelplays(const soundchannel &c, const soundconfig &config, const growarray<soundslot> &slots)
{
    if(!c.inuse.load() || !c.slot || config.slot < 0 || config.slot + config.numslots > slots.length()) return false;
    return c.slot >= &slots[config.slot] && c.slot < &slots[config.slot] + config.numslots;
}

static vec3 cameraposition() { return viewcamera ? viewcamera->position : vec3(0, 0, 0); }
static float camerayaw() { return viewcamera ? viewcamera->yaw : 0; }

// Volume and pan from the camera's place; marks the record when they changed.
static void updatechannel(soundchannel &c)
{
    if(!c.slot) return;
    int vol = soundvol, pan = 127;
    if(c.hasloc())
    {
        vec3 offset = c.loc - cameraposition();
        float dist = offset.magnitude();
        int rad;
        if(const worldentity *e = channelentity(c))
        {
            rad = e->attr2 - e->attr3;
            if(e->attr3) dist -= e->attr3;
        }
        else
        {
            rad = c.radius;
            if(rad <= 0 || (maxsoundradius && rad > maxsoundradius)) rad = maxsoundradius;
        }
        if(rad > 0) vol -= int(clampvalue(dist / rad, 0.0f, 1.0f) * vol);
        if(stereo && (offset.x != 0 || offset.y != 0) && dist > 0)
        {
            float yaw = -camerayaw() * RAD, c1 = cosf(yaw), s1 = sinf(yaw);
            float x = offset.x * c1 - offset.y * s1, y = offset.x * s1 + offset.y * c1;
            pan = int((-0.5f * x / sqrtf(x * x + y * y) + 0.5f) * 255.9f);
        }
    }
    long long full = (long long)vol * c.slot->volume * MIX_MAX_VOLUME / (255 * 255);
    vol = int(clampvalue(full, 0LL, (long long)MIX_MAX_VOLUME));
    if(vol == c.volume && pan == c.pan) return;
    c.volume = vol;
    c.pan = pan;
    c.dirty = true;
}

// Under the audio lock: gives a changed volume and pan to the mixer.
static void syncchannel(int n)
{
    soundchannel &c = channels[n];
    if(!c.dirty) return;
    if(!Mix_FadingChannel(n)) Mix_Volume(n, c.volume);
    Mix_SetPanning(n, Uint8(255 - c.pan), Uint8(c.pan));
    c.dirty = false;
}

// --- Samples, slots and configs ----------------------------------------------------------

static bool loadsample(soundsample &s, bool progress)
{
    static const char *const extensions[] = { "", ".wav", ".ogg" };
    for(int i = 0; i < 3 && !s.chunk; i++)
    {
        char path[260];
        formattext(path, sizeof(path), "packages/sounds/%s%s", s.name, extensions[i]);
        normalizepath(path);
        if(progress && i == 0) drawprogress(0, path);
        stream *z = openarchived(path, "rb");
        if(z)
        {
            SDL_RWops *rw = streamrwops(z);
            s.chunk = Mix_LoadWAV_RW(rw, 0);
            SDL_FreeRW(rw);
            delete z;
        }
        if(s.chunk) break;
        const char *file = resolvepath(path, "r");
        if(file) s.chunk = Mix_LoadWAV(file);
    }
    if(!s.chunk) consoleprint(CON_ERROR, "failed to load sample: packages/sounds/%s", s.name);
    return s.chunk != nullptr;
}

static soundsample &findsample(const char *name)
{
    soundsample *s = samples.find(name);
    if(s) return *s;
    char *key = dupstring(name);
    soundsample &added = samples.access(key);
    added.name = key;
    return added;
}

// Appends a slot; channels that point into the list follow it when it moves.
static void addslot(growarray<soundslot> &slots, const char *name, int volume)
{
    int moved[MAXCHANNELS];
    int n = numchannels.load();
    for(int i = 0; i < n; i++)
    {
        const soundchannel &c = channels[i];
        moved[i] = slots.length() && c.slot >= slots.begin() && c.slot < slots.end() ? int(c.slot - slots.begin()) : -1;
    }
    soundslot slot = { &findsample(name), volume > 0 ? volume : 100 };
    slots.add(slot);
    for(int i = 0; i < n; i++) if(moved[i] >= 0) channels[i].slot = &slots[moved[i]];
}

static int addsound(growarray<soundconfig> &configs, growarray<soundslot> &slots, const char *name, int volume, int maxuses)
{
    soundconfig config = { slots.length(), 1, maxuses };
    addslot(slots, name, volume);
    configs.add(config);
    return configs.length() - 1;
}

static void addalternative(growarray<soundconfig> &configs, growarray<soundslot> &slots, const char *name, int volume)
{
    if(configs.empty()) return;
    addslot(slots, name, volume);
    configs.last().numslots++;
}

static void registersound(char *name, int *vol) { resultint(addsound(gameconfigs, gameslots, name, *vol, 0)); }
SCRIPTCOMMAND("registersound", "si", registersound);
static void altsound(char *name, int *vol) { addalternative(gameconfigs, gameslots, name, *vol); }
SCRIPTCOMMAND("altsound", "si", altsound);
static void mapsound(char *name, int *vol, int *maxuses)
{
    resultint(addsound(mapconfigs, mapslots, name, *vol, *maxuses < 0 ? 0 : (*maxuses > 0 ? *maxuses : 1)));
}
SCRIPTCOMMAND("mapsound", "sii", mapsound);
static void altmapsound(char *name, int *vol) { addalternative(mapconfigs, mapslots, name, *vol); }
SCRIPTCOMMAND("altmapsound", "si", altmapsound);

static void precacheconfig(growarray<soundconfig> &configs, growarray<soundslot> &slots, int n)
{
    if(nosound || !configs.inrange(n)) return;
    const soundconfig &config = configs[n];
    for(int i = 0; i < config.numslots; i++)
    {
        soundsample &s = *slots[config.slot + i].sample;
        if(!s.chunk) loadsample(s, true);
    }
}

void precachesound(int n) { precacheconfig(gameconfigs, gameslots, n); }
void precachemapsound(int n) { precacheconfig(mapconfigs, mapslots, n); }

void precachemapsounds()
{
    for(worldentity *e : mapentities()) if(e && e->type == ET_SOUND) precachemapsound(e->attr1);
}

// --- Playing ----------------------------------------------------------------------------------

int startsound(int n, const vec3 *loc, int entindex, int flags, int loops, int fade, int chanid, int radius, int expire)
{
    if(nosound || !soundvol || minimized) return -1;
    reapchannels();
    growarray<worldentity *> &ents = mapentities();
    worldentity *ent = entindex >= 0 && ents.inrange(entindex) ? ents[entindex] : nullptr;
    if(!ent) entindex = -1;
    bool mapset = (flags & SND_MAP) || ent;
    growarray<soundconfig> &configs = mapset ? mapconfigs : gameconfigs;
    growarray<soundslot> &slots = mapset ? mapslots : gameslots;
    if(!configs.inrange(n))
    {
        consoleprint(CON_WARN, "unregistered sound: %d", n);
        return -1;
    }
    soundconfig &config = configs[n];
    int records = numchannels.load();

    if(loc)
    {
        int rad = maxsoundradius;
        if(radius > 0 && (!maxsoundradius || radius < maxsoundradius)) rad = radius;
        if(rad > 0 && cameraposition().dist(*loc) > 1.5f * rad)
        {
            if(chanid >= 0 && chanid < records && channelplays(channels[chanid], config, slots))
            {
                SDL_LockAudio();
                haltchannel(chanid);
                SDL_UnlockAudio();
            }
            return -1;
        }
    }

    if(chanid < 0)
    {
        if(config.maxuses)
        {
            int uses = 0;
            for(int i = 0; i < records; i++) if(channelplays(channels[i], config, slots)) uses++;
            if(uses >= config.maxuses) return -1;
        }
        // Several sounds started in one frame are mostly the same event
        // heard many times; past the limit they add only noise.
        if(lastsoundmillis == elapsedmillis) soundsatonce++;
        else
        {
            soundsatonce = 1;
            lastsoundmillis = elapsedmillis;
        }
        if(maxsoundsatonce && soundsatonce > maxsoundsatonce) return -1;
    }
    else if(chanid < records && channelplays(channels[chanid], config, slots))
    {
        soundchannel &c = channels[chanid];
        if(loc) c.loc = *loc;
        else if(c.hasloc()) c.clearloc();
        return chanid;
    }

    if(fade < 0) return -1;

    soundslot &slot = slots[config.slot + (config.numslots > 1 ? randomint(config.numslots) : 0)];
    if(!slot.sample->chunk && !loadsample(*slot.sample, false)) return -1;
    if(dbgsound) consoleinfo("sound: %s", slot.sample->name);

    chanid = -1;
    for(int i = 0; i < records; i++) if(!channels[i].inuse.load()) { chanid = i; break; }
    if(chanid < 0 && records < mixerchannels) chanid = records;
    if(chanid < 0) for(int i = 0; i < records; i++) if(!channels[i].volume) { chanid = i; break; }
    if(chanid < 0) return -1;

    SDL_LockAudio();
    if(chanid == records) numchannels.store(records + 1);
    if(Mix_Playing(chanid)) Mix_HaltChannel(chanid);
    releasechannel(chanid);
    soundchannel &c = channels[chanid];
    c.inuse.store(true);
    c.slot = &slot;
    c.ent = entindex;
    c.radius = radius;
    if(ent)
    {
        c.loc = ent->o;
        ent->soundplaying = true;
    }
    else if(loc) c.loc = *loc;
    else c.clearloc();
    c.volume = c.pan = -1;
    c.dirty = false;
    updatechannel(c);
    int playing;
    if(fade)
    {
        Mix_Volume(chanid, c.volume);
        playing = expire >= 0 ? Mix_FadeInChannelTimed(chanid, slot.sample->chunk, loops, fade, expire)
                              : Mix_FadeInChannel(chanid, slot.sample->chunk, loops, fade);
    }
    else playing = expire >= 0 ? Mix_PlayChannelTimed(chanid, slot.sample->chunk, loops, expire)
                               : Mix_PlayChannel(chanid, slot.sample->chunk, loops);
    if(playing >= 0) syncchannel(playing);
    else releasechannel(chanid);
    SDL_UnlockAudio();
    return playing;
}

bool stopsound(int n, int chanid, int fade)
{
    if(!gameconfigs.inrange(n) || chanid < 0 || chanid >= numchannels.load()) return false;
    if(!channelplays(channels[chanid], gameconfigs[n], gameslots)) return false;
    if(dbgsound) consoleinfo("stopsound: %s", channels[chanid].slot->sample->name);
    if(!fade || !Mix_FadeOutChannel(chanid, fade))
    {
        SDL_LockAudio();
        haltchannel(chanid);
        SDL_UnlockAudio();
    }
    return true;
}

int playsoundname(const char *name, const vec3 *loc, int vol, int flags, int loops, int fade, int chanid, int radius, int expire)
{
    if(!vol) vol = 100;
    int id = -1;
    for(int i = 0; i < gameconfigs.length() && id < 0; i++)
    {
        const soundconfig &config = gameconfigs[i];
        for(int j = 0; j < config.numslots; j++)
        {
            const soundslot &s = gameslots[config.slot + j];
            if(s.volume == vol && !strcmp(s.sample->name, name)) { id = i; break; }
        }
    }
    if(id < 0) id = addsound(gameconfigs, gameslots, name, vol, 0);
    return startsound(id, loc, -1, flags, loops, fade, chanid, radius, expire);
}

static void soundcmd(int *n) { startsound(*n, nullptr, -1, 0, 0, 0, -1, 0, -1); }
SCRIPTCOMMAND("sound", "i", soundcmd);

void haltallsounds()
{
    if(nosound) return;
    SDL_LockAudio();
    for(int i = 0, n = numchannels.load(); i < n; i++) if(channels[i].inuse.load() || channels[i].slot) haltchannel(i);
    SDL_UnlockAudio();
}

// Halts the channels of entity only, or of every entity when only is -1.
static void haltentitysounds(int only)
{
    SDL_LockAudio();
    for(int i = 0, n = numchannels.load(); i < n; i++)
        if(channels[i].ent >= 0 && (only < 0 || channels[i].ent == only)) haltchannel(i);
    SDL_UnlockAudio();
}

void stopentitysounds(int index)
{
    if(!nosound && index >= 0) haltentitysounds(index);
}

void resetmapsounds()
{
    if(!nosound) haltentitysounds(-1);
    mapconfigs.clear();
    mapslots.clear();
}

// --- Music ---------------------------------------------------------------------------------------

static void closemusicfile()
{
    if(music)
    {
        Mix_HaltMusic();
        Mix_FreeMusic(music);
        music = nullptr;
    }
    if(musicrw)
    {
        SDL_FreeRW(musicrw);
        musicrw = nullptr;
    }
}

static void freemusic()
{
    closemusicfile();
    if(musicstream)
    {
        delete musicstream;
        musicstream = nullptr;
    }
    free(musicpath);
    free(musiconend);
    musicpath = musiconend = nullptr;
}

// Opens a track: from a zip member (kept open while it plays), else from disk.
static bool openmusic(const char *path)
{
    if(!musicstream) musicstream = openarchived(path, "rb");
    if(musicstream)
    {
        musicrw = streamrwops(musicstream);
        music = Mix_LoadMUS_RW(musicrw);
        if(music) return true;
        SDL_FreeRW(musicrw);
        musicrw = nullptr;
        delete musicstream;
        musicstream = nullptr;
    }
    const char *file = resolvepath(path, "r");
    if(file) music = Mix_LoadMUS(file);
    return music != nullptr;
}

static void playmusic()
{
    Mix_PlayMusic(music, musiconend ? 0 : -1);
    Mix_VolumeMusic(musicvol * MIX_MAX_VOLUME / 255);
}

static void musiccmd(char *name, char *onend)
{
    if(nosound) return;
    freemusic();
    if(!soundvol || !musicvol || !name[0]) return;
    char path[260];
    formattext(path, sizeof(path), "packages/%s", name);
    normalizepath(path);
    if(!openmusic(path))
    {
        consoleprint(CON_ERROR, "could not play music: %s", path);
        resultint(0);
        return;
    }
    musicpath = dupstring(path);
    if(onend[0]) musiconend = dupstring(onend);
    playmusic();
    resultint(1);
}
SCRIPTCOMMAND("music", "ss", musiccmd);

static void musicdone()
{
    char *onend = musiconend;
    musiconend = nullptr;
    freemusic();
    if(!onend) return;
    evalint(onend);
    free(onend);
}

static void soundvolchanged()
{
    if(nosound || soundvol) return;
    haltallsounds();
    Mix_VolumeMusic(0);
}

static void musicvolchanged()
{
    if(!nosound) Mix_VolumeMusic((soundvol ? musicvol : 0) * MIX_MAX_VOLUME / 255);
}

// --- The device ---------------------------------------------------------------------------------

void initsound()
{
    if(Mix_OpenAudio(soundfreq, AUDIO_S16LSB, 2, soundbufferlen) < 0)
    {
        consoleprint(CON_ERROR, "sound init failed (SDL_mixer): %s", Mix_GetError());
        return;
    }
    Mix_AllocateChannels(soundchans);
    Mix_ChannelFinished(channelfinished);
    mixerchannels = soundchans < MAXCHANNELS ? soundchans : MAXCHANNELS;
    nosound = false;
}

bool soundisopen() { return !nosound; }

static void clearchannels()
{
    for(int i = 0, n = numchannels.load(); i < n; i++) releasechannel(i);
    for(soundchannel &c : channels)
    {
        c.volume = c.pan = -1;
        c.dirty = false;
        c.radius = 0;
    }
    numchannels.store(0);
}

static void freechunks()
{
    samples.each([](const char *, soundsample &s) {
        if(s.chunk) Mix_FreeChunk(s.chunk);
        s.chunk = nullptr;
    });
}

static void clearsamples()
{
    samples.each([](const char *, soundsample &s) { free(s.name); });
    samples.clear();
}

static void resetsound()
{
    const SDL_version *v = Mix_Linked_Version();
    if(v->major * 1000 + v->minor * 100 + v->patch <= 1208)
    {
        consoleprint(CON_ERROR, "Sound reset not available in-game due to SDL_mixer-1.2.8 bug. Please restart for changes to take effect.");
        return;
    }
    clearchanges(CHANGE_SOUND);
    if(!nosound)
    {
        freechunks();
        closemusicfile();
        if(musicstream) musicstream->seek(0);
        Mix_CloseAudio();
        nosound = true;
    }
    initsound();
    clearchannels();
    if(nosound)
    {
        freemusic();
        gameconfigs.clear();
        gameslots.clear();
        mapconfigs.clear();
        mapslots.clear();
        clearsamples();
        return;
    }
    if(musicpath && openmusic(musicpath)) playmusic();
    else freemusic();
}
SCRIPTCOMMAND("resetsound", "", resetsound);

void freesounds()
{
    closemumble();
    if(!nosound)
    {
        freemusic();
        SDL_LockAudio();
        for(int i = 0, n = numchannels.load(); i < n; i++) haltchannel(i);
        SDL_UnlockAudio();
        freechunks();
        Mix_CloseAudio();
        nosound = true;
        clearchannels();
    }
    gameconfigs.clear();
    gameslots.clear();
    mapconfigs.clear();
    mapslots.clear();
    clearsamples();
}

// --- Per frame ------------------------------------------------------------------------------------

static void updatemapsounds()
{
    // An entity that was deleted or retyped without a word to the sound code
    // takes its loop with it.
    for(int i = 0, n = numchannels.load(); i < n; i++)
    {
        soundchannel &c = channels[i];
        if(c.ent >= 0 && !channelentity(c))
        {
            SDL_LockAudio();
            haltchannel(i);
            SDL_UnlockAudio();
        }
    }
    vec3 camera = cameraposition();
    growarray<worldentity *> &ents = mapentities();
    for(int i = 0; i < ents.length(); i++)
    {
        worldentity *e = ents[i];
        if(!e || e->type != ET_SOUND) continue;
        if(camera.dist(e->o) < e->attr2)
        {
            if(!e->soundplaying) startsound(e->attr1, nullptr, i, SND_MAP, -1, 0, -1, 0, -1);
        }
        else if(e->soundplaying) haltentitysounds(i);
    }
}

void updatesounds()
{
    updatemumble();
    if(nosound) return;
    reapchannels();
    if(minimized) haltallsounds();
    else if(mainmenu) haltentitysounds(-1);
    else updatemapsounds();

    bool changed = false;
    for(int i = 0, n = numchannels.load(); i < n; i++)
    {
        soundchannel &c = channels[i];
        if(!c.inuse.load() || !c.hasloc()) continue;
        // Entities may move (in edit mode): their sounds go with them.
        if(const worldentity *e = channelentity(c)) c.loc = e->o;
        updatechannel(c);
        if(c.dirty) changed = true;
    }
    if(changed)
    {
        SDL_LockAudio();
        for(int i = 0, n = numchannels.load(); i < n; i++) if(channels[i].inuse.load()) syncchannel(i);
        SDL_UnlockAudio();
    }

    if(music)
    {
        if(!Mix_PlayingMusic()) musicdone();
        else if(Mix_PausedMusic()) Mix_ResumeMusic();
    }
}

// --- What tests read ---------------------------------------------------------------------------

int numsoundchannels() { return numchannels.load(); }

bool soundchannelinfo(int n, int &volume, int &pan, bool &inuse)
{
    if(n < 0 || n >= numchannels.load()) return false;
    volume = channels[n].volume;
    pan = channels[n].pan;
    inuse = channels[n].inuse.load();
    return true;
}

const char *soundchannelsample(int n)
{
    if(n < 0 || n >= numchannels.load() || !channels[n].slot) return nullptr;
    return channels[n].slot->sample->name;
}

// The map's entities and its load and reset reach the map sounds here.
static bool hookmapsounds()
{
    stopentitysoundshook = stopentitysounds;
    resetmapsoundshook = resetmapsounds;
    precachemapsoundshook = precachemapsounds;
    return true;
}
[[maybe_unused]] static bool mapsoundshooked = hookmapsounds();
