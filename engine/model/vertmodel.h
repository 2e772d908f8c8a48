// Vertex-animated models: every vertex's position and normal stored for
// every frame, drawn by interpolating two frames (and blending from the
// previous animation). The md2, md3 and obj formats build on this layer.
#pragma once

#include "engine/model/animmodelimpl.h"

// One vertex of one frame.
struct framevert
{
    vec3 pos, norm;
};
static_assert(sizeof(framevert) == 6 * sizeof(float), "interpolation reads a frame's vertices as packed floats");
// Texture coordinates of one vertex, the same in every frame.
struct meshuv
{
    float u, v;
};
// A tangent and the handedness of the bitangent (+1 or -1).
struct tangentvert
{
    vec3 tangent;
    float handedness;
};
// Three vertex indices in drawing order.
struct meshtri
{
    ushort vert[3];
};
// A tag of one frame: only the tags of frame 0 carry names.
struct frametag
{
    char *name = nullptr;        // owned
    affinematrix transform;
};

// The byte layouts of buffered vertices: position and texture coordinates,
// then a normal, then a tangent with its handedness.
enum { VERTSIZE = 20, VERTSIZENORMAL = 32, VERTSIZETANGENT = 48, VERTCACHES = 16, MAXBUFFERVERTS = 65536 };

struct vertmodel : animmodel
{
    struct vertmesh;
    struct vertmeshgroup;

    explicit vertmodel(const char *name) : animmodel(name) {}
    // Runs the configuration script (cfgname in the model's folder) with
    // aliases kept out of the saved configuration; false when it is missing.
    // The folder is the model's own unless given.
    bool runconfig(const char *cfgname, const char *folder = nullptr);
    // The rest of the shared load once the script ran: the default parts
    // when it made none, then the scale and translation.
    bool finishload(bool ran);
    // The default part of md2, md3 and obj: the file in the model's folder or its
    // parent, with the folder's skin; smooth reaches the reader.
    // The part is a plain one unless the format gives its own.
    bool adddefaultpart(const char *filename, double smooth, part *p = nullptr);
};

struct vertmodel::vertmesh : animmodel::mesh
{
    growarray<framevert> vertices;   // frames x vertexcount, frame-major
    growarray<meshuv> texcoords;     // vertexcount
    growarray<tangentvert> tangents; // empty, or like vertices
    growarray<meshtri> triangles;
    int vertexcount = 0, trianglecount = 0;
    // Where the mesh lies in its group's buffers and index list.
    int bufferbase = 0, indexstart = 0, indexcount = 0;
    ushort lowindex = 0, highindex = 0;

    void meshbounds(int frame, vec3 &bbmin, vec3 &bbmax, const affinematrix &m) override;
    void collisiontris(int frame, gltexture *texture, growarray<bihtriangle> *lists, const affinematrix &m) override;
};

// Fills the mesh's tangents, one set per frame of its group from that
// frame's positions and normals.
void buildtangents(vertmodel::vertmesh &m);

// The vertex data prepared for one animation state.
struct vertcache
{
    bytevector data;             // without GL buffer objects
    uint buffer = 0;             // with them
    partanimstate state;
    int lastused = 0;

    vertcache() { state.cur.fr1 = state.prev.fr1 = -1; }
    bool hasdata() const { return buffer || data.count; }
};

struct vertmodel::vertmeshgroup : animmodel::meshgroup
{
    int frames = 0;
    growarray<frametag> tags;    // frames x tagcount, frame-major
    int tagcount = 0;
    vertcache caches[VERTCACHES];
    growarray<ushort> indexdata; // without GL buffer objects
    uint indexbuffer = 0;
    bool buffernormals = false, buffertangents = false;
    int buffervertices = 0, vertexsize = 0;
    bytevector stagingdata;      // interpolation target with GL buffer objects

    ~vertmeshgroup() override;
    int tagindex(const char *name) override;
    int framecount() override { return frames; }
    void cleanup() override;
    void makebuffers(part *p) override;
    void render(const partanimstate *as, float pitch, const vec3 &axis, const vec3 &forward, physbody *d,
                part *p) override;

    vertmesh *vmesh(int i) const { return static_cast<vertmesh *>(meshes[i]); }
    void tagtransform(part *p, int frame, int tag, const affinematrix &m, affinematrix &out) override;
    // Builds the buffers of the chosen layout into a cache entry.
    void genvertbuffers(bool normals, bool tangents, vertcache &c);
    void drawmesh(vertmesh &m, const partanimstate &as, skin &s, vertcache &c);
    // False (with a console message) when the meshes need more vertices in
    // one buffer than 16-bit indices reach.
    bool checkbuffersize() const;
};

// Interpolates the state's frames of the mesh into dst, one vertex every
// stride bytes (the group's layout: a mesh without tangents in a group that
// buffers them skips its tangent bytes).
void lerpframes(const vertmodel::vertmesh &m, const partanimstate &as, bool normals, bool tangents, uchar *dst,
                int stride);
// Vertex normals of a one-frame mesh, smoothed across vertices that share a
// position when their face normals lie within acos(limit); groups of several
// frames get framenormals instead.
void smoothnormals(vertmodel::vertmesh &m, float limit, bool areaweight);
void framenormals(vertmodel::vertmesh &m, bool areaweight);
// The hash of a position that normal smoothing and vertex merging probe with.
uint positionhash(const vec3 &p);

// Joins the equal vertices of a static buffer: the vertices kept (floats
// each) and a table of their indices probed from the position's hash.
struct vertexmerger
{
    int floats, size = 0, count = 0;
    growarray<int> table;
    growarray<float> verts;

    vertexmerger(int total, int floats);
    // The index of the kept vertex equal to v in its first compare floats;
    // v is kept as a new one when there is none.
    int add(const float *v, int compare, uint hash);
};

// The load md3 and obj share: the format's folder and loading model are set
// while the model's configuration script runs.
template<class T> bool loadvertmodel(T *m, const char *cfgpattern)
{
    if(m->loaded) return true;
    formatbuf(modelloader<T>::dir, "packages/models/%s", m->name());
    modelloader<T>::loading = m;
    bool ran = m->runconfig(cfgpattern);
    modelloader<T>::loading = nullptr;
    return m->finishload(ran);
}

// The MD2 format (type 0): one part from "tris.md2" with the folder's skin,
// an optional "md2.cfg", and frame ranges from a built-in table for the
// animations the script does not give.
struct md2 : vertmodel, modelloader<md2>
{
    struct md2part;

    explicit md2(const char *name) : vertmodel(name) {}
    static const char *formatname() { return "md2"; }
    int type() const override { return MDL_MD2; }
    // Models attached to an md2 model are drawn beside it.
    int linkmode(animmodel *) override { return 1; }
    bool load() override;
    meshgroup *readmeshes(const char *filename, va_list args) override;
};

struct md2::md2part : animmodel::part
{
    // The built-in frame range of the animation; walking and swimming
    // speed up with the body's top speed.
    void fallbackanim(animchoice &c, int anim, uint varseed, physbody *d) override;
};

// The MD3 format (type 1): a vertex model whose configuration is "md3.cfg"
// and whose default part reads "tris.md3".
struct md3 : vertmodel, modelloader<md3>
{
    explicit md3(const char *name) : vertmodel(name) {}
    static const char *formatname() { return "md3"; }
    int type() const override { return MDL_MD3; }
    bool load() override { return loadvertmodel(this, "md3.cfg"); }
    bool adddefaultparts() override { return adddefaultpart("tris.md3", 0); }
    meshgroup *readmeshes(const char *filename, va_list args) override;
};

// The OBJ format (type 3): "obj.cfg" and the default part "tris.obj", whose
// normals are computed per vertex (the load command's angle smooths them).
struct obj : vertmodel, modelloader<obj>
{
    explicit obj(const char *name) : vertmodel(name) {}
    static const char *formatname() { return "obj"; }
    int type() const override { return MDL_OBJ; }
    bool load() override { return loadvertmodel(this, "obj.cfg"); }
    bool adddefaultparts() override { return adddefaultpart("tris.obj", 2.0); }
    meshgroup *readmeshes(const char *filename, va_list args) override;
};

// The MD3 reader: fills an empty group from the file's bytes; false (with
// "md3: corrupted header" or "md3: corrupted file %s") when the file is not
// a whole, consistent MD3 file.
bool readmd3data(vertmodel::vertmeshgroup &g, const char *filename, const uchar *data, size_t len);
// The MD2 reader: fills an empty group from the file's bytes. A file of
// another format (magic or version) is refused silently, a damaged one with
// "md2: corrupted file %s".
bool readmd2data(vertmodel::vertmeshgroup &g, const char *filename, const uchar *data, size_t len);
// Entry index (0 to 161) of the format's table of unit normals.
vec3 md2normal(int index);
// The OBJ reader over a file's text: one mesh per group of faces, positions
// turned into the model's axes, normals computed by smooth (as objload
// passes it) while the file has given none. False with "obj: too many
// vertices in %s" for a mesh that 16-bit indices cannot reach.
bool readobjdata(vertmodel::vertmeshgroup &g, const char *filename, const char *text, size_t len, double smooth);
// The same from a file whose name ends in ".obj"; false without a message
// for another name or a file that cannot be read.
bool readobj(vertmodel::vertmeshgroup &g, const char *filename, double smooth);

// Joins the equal keys of vertices being read (three words each) into one
// mesh vertex: find gives the key's index, a new one the next.
struct vertexkeys
{
    growarray<uint> keys;        // three words per index
    growarray<int> buckets, chains;

    int find(uint a, uint b, uint c, bool &added);
};
