// The configuration commands of the model formats: "md3skin", "objload",
// "iqmanim" and the rest, the format's word followed by the command's. A
// command acts on the model of its own format whose configuration script is
// running (the format's `loading`), on its last part; at any other time it
// says "not loading an md3" (with its word) and changes nothing.
//
// The commands are written once over the format's model class, part and
// mesh types. Each format registers its common commands (dir, then the skin
// and material commands and link) followed by its own, in a fixed order;
// md2 has only dir of the common set.
#include "engine/model/modelimpl.h"
#include "engine/model/skelmodel.h"
#include "engine/model/vertmodel.h"
#include "engine/script/script.h"
#include "engine/shader/shader.h"
#include "foundation/stream.h"

#include <cmath>

namespace
{
// Whether a mesh already has the tangents a normal map needs (meshes are
// shared between models, so one may come with them).
bool hastangents(const vertmodel::vertmesh &m) { return m.tangents.count > 0; }
bool hastangents(const skelmodel::skelmesh &m) { return m.tangents != nullptr; }

// A texture of the format's folder, as skins look it up: no clamping, with
// mipmaps, silently the not-found texture when missing; prefix goes in front
// of the joined name.
gltexture *foldertexture(const char *dir, const char *name, const char *prefix = nullptr)
{
    textbuf path;
    copytext(path, joinpath(dir, name, prefix));
    return texturebyname(path, 0, true, false);
}

// The smoothing threshold of a load's angle: the cosine of the angle (at
// most 180 degrees), or 2, above every cosine, for none.
double smooththreshold(float angle)
{
    return angle > 0 ? cos(double(std::min(angle, 180.0f) * 0.017453292f)) : 2.0;
}

// Stores a pitch: with both limits 0, a full turn either way of the offset,
// scaled.
void setpitch(float scale, float offset, float min, float max, float &pitchscale, float &pitchoffset,
              float &pitchmin, float &pitchmax)
{
    pitchscale = scale;
    pitchoffset = offset;
    if(min == 0 && max == 0)
    {
        double turn = 360.0 * fabs(double(scale));
        pitchmin = float(offset - turn);
        pitchmax = float(offset + turn);
    }
    else
    {
        pitchmin = min;
        pitchmax = max;
    }
}

// Appends one clip to animation part animpart of the part for animation num,
// or says why the frames do not fit the part's frames.
void addanim(animmodel::part *p, int animpart, int num, int frame, int range, float speed, int priority)
{
    if(animpart < 0 || animpart >= MAXANIMPARTS) return;
    if(frame < 0 || range <= 0 || !p->meshes || int64_t(frame) + range > p->meshes->framecount())
    {
        consoleinfo("invalid frame %d, range %d in model %s", frame, range, p->model->name());
        return;
    }
    animspec &s = p->animlist(animpart, num).add();
    s.frame = frame;
    s.range = range;
    s.speed = speed;
    s.priority = priority;
}

// The animation numbers the names match, in ascending order; false after
// the complaint when there are none.
bool findanims(const char *names, growarray<int> &anims)
{
    matchanims(names, anims);
    if(anims.count) return true;
    consoleinfo("could not find animation %s", names);
    return false;
}

// Registers "<word><command>" with the handler; the name lives for the
// program's life, as the identifier table keeps it.
void addformatcommand(const char *word, const char *command, const char *signature, scriptthunkfn thunk, int count)
{
    deftextbuf(name, "%s%s", word, command);
    registercommand(dupstring(name), thunk, signature, count);
}
#define FORMATCOMMAND(command, signature, fn) \
    addformatcommand(MDL::formatname(), command, signature, scriptthunkof<decltype(&fn)>::template thunk<&fn>, \
                     scriptthunkof<decltype(&fn)>::count)

// The commands every format with parts of its own shares.
template<class MDL, class PART, class MESH> struct formatcommands
{
    typedef modelloader<MDL> loader;

    static void notloading() { consoleinfo("not loading an %s", MDL::formatname()); }

    // The loading model's last part, or null after the complaint.
    static PART *currentpart()
    {
        MDL *m = loader::loading;
        if(m && m->parts.count) return static_cast<PART *>(m->parts[m->parts.count - 1]);
        notloading();
        return nullptr;
    }

    // Runs f(skin, mesh) for every mesh of the current part that the name
    // picks: "*" alone picks all, named or not, else the meshes of exactly
    // that name. A part whose file did not load has no meshes to pick.
    template<class F> static void eachmesh(const char *meshname, F f)
    {
        PART *p = currentpart();
        if(!p || !p->meshes) return;
        bool all = !strcmp(meshname, "*");
        growarray<animmodel::mesh *> &meshes = p->meshes->meshes;
        for(int i = 0; i < meshes.count && i < p->skins.count; i++)
        {
            animmodel::mesh *m = meshes[i];
            if(all || (m->name && !strcmp(m->name, meshname))) f(p->skins[i], *static_cast<MESH *>(m));
        }
    }

    static void setdir(char *name)
    {
        if(!loader::loading) notloading();
        else formatbuf(loader::dir, "packages/models/%s", name);
    }

    static void setskin(char *meshname, char *tex, char *masks, float *envmapmax, float *envmapmin)
    {
        eachmesh(meshname, [&](skin &s, MESH &) {
            s.tex = foldertexture(loader::dir, tex);
            if(!*masks) return;
            s.masks = foldertexture(loader::dir, masks, "<stub>");
            s.envmapmax = *envmapmax;
            s.envmapmin = *envmapmin;
        });
    }

    static void setspec(char *meshname, int *p)
    {
        float spec = percentvalue(*p, 1.0f);
        eachmesh(meshname, [&](skin &s, MESH &) { s.spec = spec; });
    }

    static void setambient(char *meshname, int *p)
    {
        float ambient = percentvalue(*p, 0.3f);
        eachmesh(meshname, [&](skin &s, MESH &) { s.ambient = ambient; });
    }

    static void setglow(char *meshname, int *p, int *delta, float *pulse)
    {
        float glow, glowdelta, glowpulse;
        glowvalues(*p, *delta, *pulse, glow, glowdelta, glowpulse);
        eachmesh(meshname, [&](skin &s, MESH &) {
            s.glow = glow;
            s.glowdelta = glowdelta;
            s.glowpulse = glowpulse;
        });
    }

    static void setglare(char *meshname, float *specglare, float *glowglare)
    {
        eachmesh(meshname, [&](skin &s, MESH &) {
            s.specglare = *specglare;
            s.glowglare = *glowglare;
        });
    }

    static void setalphatest(char *meshname, float *threshold)
    {
        float alphatest = clampvalue(*threshold, 0.0f, 1.0f);
        eachmesh(meshname, [&](skin &s, MESH &) { s.alphatest = alphatest; });
    }

    static void setalphablend(char *meshname, int *on)
    {
        eachmesh(meshname, [&](skin &s, MESH &) { s.alphablend = *on != 0; });
    }

    static void setcullface(char *meshname, int *on)
    {
        eachmesh(meshname, [&](skin &s, MESH &) { s.cullface = *on != 0; });
    }

    // The cube map is read first, also when the command then refuses.
    static void setenvmap(char *meshname, char *name)
    {
        gltexture *envmap = readenvmap(name, true, true, false);
        eachmesh(meshname, [&](skin &s, MESH &) { s.envmap = envmap; });
    }

    // A mesh gets its tangents from the first normal map given to it; the
    // diffuse texture is cleared by a later command without one.
    static void setbumpmap(char *meshname, char *normalmapname, char *diffusename)
    {
        gltexture *normalmap = foldertexture(loader::dir, normalmapname, "<noff>");
        gltexture *diffuse = *diffusename ? foldertexture(loader::dir, diffusename, "<noff>") : nullptr;
        eachmesh(meshname, [&](skin &s, MESH &m) {
            s.bumpdiffuse = diffuse;
            s.normalmap = normalmap;
            if(!hastangents(m)) buildtangents(m);
        });
    }

    static void setfullbright(char *meshname, float *level)
    {
        eachmesh(meshname, [&](skin &s, MESH &) { s.fullbright = *level; });
    }

    static void setshader(char *meshname, char *name)
    {
        eachmesh(meshname, [&](skin &s, MESH &) { s.shader = findshader(name); });
    }

    static void setscroll(char *meshname, float *u, float *v)
    {
        eachmesh(meshname, [&](skin &s, MESH &) {
            s.scrollu = *u;
            s.scrollv = *v;
        });
    }

    static void setnoclip(char *meshname, int *on)
    {
        eachmesh(meshname, [&](skin &, MESH &m) { m.noclip = *on != 0; });
    }

    // Hangs the child part at the tag, found in the parent or, depth first,
    // in the parts linked below it. The tag's part must not be the child or
    // lie below it: drawing follows links, and a loop would never end.
    static void link(int *parent, int *child, char *tag, float *x, float *y, float *z)
    {
        MDL *m = loader::loading;
        if(!m)
        {
            notloading();
            return;
        }
        if(*parent < 0 || *parent >= m->parts.count || *child < 0 || *child >= m->parts.count)
        {
            consoleinfo("no models loaded to link");
            return;
        }
        animmodel::part *from = m->parts[*parent], *to = m->parts[*child];
        int index = -1;
        animmodel::part *holder = findtagpart(from, tag, index);
        if(!holder || linkreaches(to, holder) || !linkpart(holder, to, tag, vec3(*x, *y, *z), -1, 0, nullptr))
            consoleinfo("could not link model %s", m->name());
    }

    // A new last part of the loading model for a load command; the file
    // name is normalised in place.
    static PART *newpart(textbuf &filename, const char *file)
    {
        formatbuf(filename, "%s/%s", loader::dir, file);
        MDL *m = loader::loading;
        PART *p = new PART;
        p->model = m;
        p->index = m->parts.count;
        m->parts.add(p);
        return p;
    }

    // The skins of a part that read its meshes, one per mesh.
    static void giveskins(PART *p)
    {
        while(p->skins.count < p->meshes->meshes.count) p->skins.add(skin(p));
    }

    static void registercommon(bool parts)
    {
        FORMATCOMMAND("dir", "s", setdir);
        if(!parts) return;
        FORMATCOMMAND("skin", "sssff", setskin);
        FORMATCOMMAND("spec", "si", setspec);
        FORMATCOMMAND("ambient", "si", setambient);
        FORMATCOMMAND("glow", "siif", setglow);
        FORMATCOMMAND("glare", "sff", setglare);
        FORMATCOMMAND("alphatest", "sf", setalphatest);
        FORMATCOMMAND("alphablend", "si", setalphablend);
        FORMATCOMMAND("cullface", "si", setcullface);
        FORMATCOMMAND("envmap", "ss", setenvmap);
        FORMATCOMMAND("bumpmap", "sss", setbumpmap);
        FORMATCOMMAND("fullbright", "sf", setfullbright);
        FORMATCOMMAND("shader", "ss", setshader);
        FORMATCOMMAND("scroll", "sff", setscroll);
        FORMATCOMMAND("noclip", "si", setnoclip);
        FORMATCOMMAND("link", "iisfff", link);
    }
};

// The vertex-animated formats' own commands.
template<class MDL> struct vertcommands : formatcommands<MDL, animmodel::part, vertmodel::vertmesh>
{
    typedef formatcommands<MDL, animmodel::part, vertmodel::vertmesh> common;
    typedef modelloader<MDL> loader;

    // Only the first part of a vertex model turns with the pitch unless the
    // configuration says otherwise.
    static void load(char *file, float *smooth)
    {
        if(!loader::loading)
        {
            common::notloading();
            return;
        }
        textbuf filename;
        animmodel::part *p = common::newpart(filename, file);
        if(p->index) p->pitchscale = p->pitchoffset = p->pitchmin = p->pitchmax = 0;
        double threshold = smooththreshold(*smooth);
        normalizepath(filename);
        p->meshes = sharemeshgroup(loader::loading, filename, threshold);
        if(!p->meshes)
        {
            consoleinfo("could not load %s", filename);
            return;
        }
        common::giveskins(p);
    }

    static void pitch(float *scale, float *offset, float *min, float *max)
    {
        if(animmodel::part *p = common::currentpart())
            setpitch(*scale, *offset, *min, *max, p->pitchscale, p->pitchoffset, p->pitchmin, p->pitchmax);
    }

    // Frames of the part's own mesh file; the priority is truncated.
    static void anim(char *names, int *frame, int *range, float *speed, float *priority)
    {
        animmodel::part *p = common::currentpart();
        if(!p) return;
        growarray<int> anims;
        if(!findanims(names, anims)) return;
        for(int a : anims) addanim(p, 0, a, *frame, *range, *speed, int(*priority));
    }
};

// The skeletal formats' own commands.
template<class MDL> struct skelcommands : formatcommands<MDL, skelmodel::skelpart, skelmodel::skelmesh>
{
    typedef formatcommands<MDL, skelmodel::skelpart, skelmodel::skelmesh> common;
    typedef modelloader<MDL> loader;

    static skeleton *partskeleton(skelmodel::skelpart *p)
    {
        return p->meshes ? static_cast<skelmodel::skelmeshgroup *>(p->meshes)->skel : nullptr;
    }

    // Every skeletal part starts without pitch, and with every bone in its
    // first animation part.
    static void load(char *file, char *skelname, float *smooth)
    {
        if(!loader::loading)
        {
            common::notloading();
            return;
        }
        MDL::adjustments.setsize(0);
        textbuf filename;
        skelmodel::skelpart *p = common::newpart(filename, file);
        p->pitchscale = p->pitchoffset = p->pitchmin = p->pitchmax = 0;
        double threshold = smooththreshold(*smooth);
        normalizepath(filename);
        const char *shared = *skelname ? skelname : nullptr;
        p->meshes = sharemeshgroup(loader::loading, filename, shared, threshold);
        skeleton *s = partskeleton(p);
        if(!s)
        {
            p->meshes = nullptr;
            consoleinfo("could not load %s", filename);
            return;
        }
        free(p->pendingmask);
        p->pendingmask = newbonemask(s->numbones);
        common::giveskins(p);
    }

    // A tag on a bone of the last part's skeleton; the first definition of
    // a name stays.
    static void tag(char *bonename, char *tagname, float *tx, float *ty, float *tz, float *rx, float *ry, float *rz)
    {
        skelmodel::skelpart *p = common::currentpart();
        if(!p) return;
        skeleton *s = partskeleton(p);
        int bone = s ? s->findbone(bonename) : -1;
        if(bone < 0)
        {
            consoleinfo("could not find bone %s for tag %s", bonename, tagname);
            return;
        }
        if(s->findtag(tagname) >= 0) return;
        float c[3], sn[3];
        const float angles[3] = { *rx, *ry, *rz };
        for(int k = 0; k < 3; k++)
        {
            float h = angles[k] / 2 * 0.017453292f;
            c[k] = angles[k] ? cosf(h) : 1;
            sn[k] = angles[k] ? sinf(h) : 0;
        }
        quaternion q(sn[0] * c[1] * c[2] - c[0] * sn[1] * sn[2], c[0] * sn[1] * c[2] + sn[0] * c[1] * sn[2],
                     c[0] * c[1] * sn[2] - sn[0] * sn[1] * c[2], c[0] * c[1] * c[2] + sn[0] * sn[1] * sn[2]);
        skeltag &t = s->tags.add();
        t.name = dupstring(tagname);
        t.bone = bone;
        t.matrix = affinematrix(q, vec3(*tx, *ty, *tz));
    }

    // An animation file's frames, cut by the offsets, for the animation
    // part made last.
    static void anim(char *names, char *file, float *speed, int *priority, int *startoffset, int *endoffset)
    {
        skelmodel::skelpart *p = common::currentpart();
        if(!p) return;
        growarray<int> anims;
        if(!findanims(names, anims)) return;
        if(!p->meshes) return;
        deftextbuf(filename, "%s/%s", loader::dir, file);
        normalizepath(filename);
        animsection *section = static_cast<skelmodel::skelmeshgroup *>(p->meshes)->readanims(filename);
        if(!section)
        {
            consoleinfo("could not load %s anim file %s", MDL::formatname(), filename);
            return;
        }
        int frame = 0, range = 0;
        cutanimframes(section->frame, section->range, *startoffset, *endoffset, frame, range);
        for(int a : anims) addanim(p, p->numanimparts - 1, a, frame, range, *speed, *priority);
    }

    static void animpart(char *bonelist)
    {
        if(skelmodel::skelpart *p = common::currentpart()) addanimpart(p, bonelist);
    }

    // The part being configured when it has a skeleton; otherwise null,
    // after "not loading" (with the prefix) when no model is loading.
    static skeleton *loadingskeleton(const char *prefix, skelmodel::skelpart *&p)
    {
        MDL *m = loader::loading;
        p = m && m->parts.count ? static_cast<skelmodel::skelpart *>(m->parts.last()) : nullptr;
        if(!p) consoleinfo("%snot loading an %s", prefix, MDL::formatname());
        return p ? partskeleton(p) : nullptr;
    }

    // The named bone turns with the view pitch; with no name, the part.
    static void bonepitch(char *bonename, float *scale, float *offset, float *min, float *max)
    {
        skelmodel::skelpart *p = nullptr;
        skeleton *s = loadingskeleton("", p);
        if(!p) return;
        if(!*bonename)
        {
            setpitch(*scale, *offset, *min, *max, p->pitchscale, p->pitchoffset, p->pitchmin, p->pitchmax);
            return;
        }
        int bone = s ? s->findbone(bonename) : -1;
        if(bone < 0)
        {
            consoleinfo("could not find bone %s to pitch", bonename);
            return;
        }
        skelbone &b = s->bones[bone];
        setpitch(*scale, *offset, *min, *max, b.pitchscale, b.pitchoffset, b.pitchmin, b.pitchmax);
    }

    // A frame of an animation file as the bone's reference for pitch; the
    // first target of a bone stays.
    static void pitchtarget(char *bonename, char *file, int *offset, float *min, float *max)
    {
        skelmodel::skelpart *p = nullptr;
        loadingskeleton("\fr", p);
        if(!p || !p->meshes) return;
        deftextbuf(filename, "%s/%s", loader::dir, file);
        normalizepath(filename);
        animsection *section = static_cast<skelmodel::skelmeshgroup *>(p->meshes)->readanims(filename);
        if(!section)
        {
            consoleinfo("\frcould not load %s anim file %s", MDL::formatname(), filename);
            return;
        }
        skeleton *s = partskeleton(p);
        int bone = s ? s->findbone(bonename) : -1;
        if(bone < 0)
        {
            consoleinfo("\frcould not find bone %s to pitch target", bonename);
            return;
        }
        // An animation of no frames has no frame to aim at.
        if(section->range <= 0) return;
        for(const ::pitchtarget &t : s->pitchtargets)
            if(t.bone == bone) return;
        ::pitchtarget &t = s->pitchtargets.add();
        t.bone = bone;
        t.frame = section->frame + std::max(0, std::min(*offset, section->range - 1));
        t.pitchmin = *min;
        t.pitchmax = *max;
    }

    // Corrects the bone's pitch towards the pitch target of another bone;
    // the corrections stay sorted by bone, the first of a bone stays.
    static void pitchcorrect(char *bonename, char *targetname, float *scale, float *min, float *max)
    {
        skelmodel::skelpart *p = nullptr;
        loadingskeleton("\fr", p);
        if(!p || !p->meshes) return;
        skeleton *s = partskeleton(p);
        int bone = s ? s->findbone(bonename) : -1;
        if(bone < 0)
        {
            consoleinfo("\frcould not find bone %s to pitch correct", bonename);
            return;
        }
        for(const pitchcorrection &c : s->pitchcorrections)
            if(c.bone == bone) return;
        int targetbone = s->findbone(targetname), target = -1;
        for(int i = 0; i < s->pitchtargets.count && targetbone >= 0; i++)
            if(s->pitchtargets[i].bone == targetbone)
            {
                target = i;
                break;
            }
        if(target < 0)
        {
            consoleinfo("\frcould not find pitch target %s to pitch correct %s", targetname, bonename);
            return;
        }
        pitchcorrection c;
        c.bone = bone;
        c.target = target;
        c.pitchmin = *min;
        c.pitchmax = *max;
        c.pitchscale = *scale;
        int pos = 0;
        while(pos < s->pitchcorrections.count && s->pitchcorrections[pos].bone <= bone) pos++;
        s->pitchcorrections.insert(pos, c);
    }

    // A turn and a quarter of the move for the bone in every animation
    // frame read from now to the next load command.
    static void adjust(char *bonename, float *yaw, float *pitch, float *roll, float *tx, float *ty, float *tz)
    {
        skelmodel::skelpart *p = nullptr;
        skeleton *s = loadingskeleton("", p);
        if(!p || !*bonename) return;
        int bone = s ? s->findbone(bonename) : -1;
        if(bone < 0)
        {
            consoleinfo("could not find bone %s to adjust", bonename);
            return;
        }
        growarray<skeladjustment> &list = MDL::adjustments;
        while(list.count <= bone) list.add();
        skeladjustment &a = list[bone];
        a.yaw = *yaw;
        a.pitch = *pitch;
        a.roll = *roll;
        a.translate = vec3(*tx, *ty, *tz) * 0.25f;
    }
};

// ORDER: the formats register in model type order, each its common
// commands first and then its own.
template<class MDL> void registervertformat(bool parts, bool load, bool anim)
{
    typedef vertcommands<MDL> cmds;
    cmds::registercommon(parts);
    if(load) FORMATCOMMAND("load", "sf", cmds::load);
    FORMATCOMMAND("pitch", "ffff", cmds::pitch);
    if(anim) FORMATCOMMAND("anim", "siiff", cmds::anim);
}

template<class MDL> void registerskelformat()
{
    typedef skelcommands<MDL> cmds;
    cmds::registercommon(true);
    FORMATCOMMAND("load", "ssf", cmds::load);
    FORMATCOMMAND("tag", "ssffffff", cmds::tag);
    FORMATCOMMAND("pitch", "sffff", cmds::bonepitch);
    FORMATCOMMAND("pitchtarget", "ssiff", cmds::pitchtarget);
    FORMATCOMMAND("pitchcorrect", "ssfff", cmds::pitchcorrect);
    FORMATCOMMAND("anim", "ssfiii", cmds::anim);
    FORMATCOMMAND("animpart", "s", cmds::animpart);
    FORMATCOMMAND("adjust", "sffffff", cmds::adjust);
}

bool registerformatcommands()
{
    registervertformat<md2>(false, false, true);
    registervertformat<md3>(true, true, true);
    registerskelformat<md5>();
    registervertformat<obj>(true, true, false);
    registerskelformat<smd>();
    registerskelformat<iqm>();
    return true;
}
bool formatcommandsregistered = registerformatcommands();
}

void cutanimframes(int first, int count, int startoffset, int endoffset, int &frame, int &range)
{
    int skip = 0;
    if(startoffset > 0) skip = std::min(startoffset, count - 1);
    else if(startoffset < 0) skip = std::max(count + startoffset, 0);
    frame = first + skip;
    range = count - skip;
    if(endoffset > 0) range = std::min(range, endoffset);
    else if(endoffset < 0) range = std::max(range + endoffset, 1);
}
