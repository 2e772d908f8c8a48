// The OBJ format: a text file of positions ("v"), texture coordinates
// ("vt"), normals ("vn") and polygons ("f") whose corners reference them by
// number, split into meshes by group lines ("g"); every other line is
// ignored. Each polygon becomes a fan of triangles around its first corner;
// corners with the same references share one mesh vertex. The file's axes
// become the model's as x' = z, y' = -x, z' = y.
#include "engine/model/modelimpl.h"
#include "engine/model/vertmodel.h"
#include "engine/script/script.h"
#include "foundation/stream.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace
{
// Lines are read in pieces of at most this many bytes, as from a stream
// into a buffer of LINESIZE + 1.
enum { LINESIZE = 511, MAXMESHNAME = 259 };

const char *skipblanks(const char *c)
{
    while(isspace(uchar(*c))) c++;
    return c;
}

// Up to three numbers after the keyword; missing ones stay 0.
vec3 readnumbers(const char *c)
{
    vec3 v(0, 0, 0);
    for(int k = 0; k < 3; k++)
    {
        char *end = nullptr;
        v[k] = float(strtod(c, &end));
        c = skipblanks(end);
        if(!*c) break;
    }
    return v;
}

// The list index a reference names: from the front above 0, from the back
// below 0; -1 for 0 or an item not read yet.
int reference(long i, int count)
{
    if(i > 0) return i <= count ? int(i - 1) : -1;
    if(i < 0) return i >= -long(count) ? int(count + i) : -1;
    return -1;
}

vec3 turnaxes(const vec3 &v) { return vec3(v.z, -v.x, v.y); }

struct objreader
{
    vertmodel::vertmeshgroup &g;
    const char *filename;
    double smooth;
    growarray<vec3> positions, normals;
    growarray<meshuv> texcoords;
    bool readnormals = false;    // a "vn" line came before
    vertmodel::vertmesh *mesh = nullptr;
    vertexkeys keys;
    char meshname[MAXMESHNAME + 1] = "";

    objreader(vertmodel::vertmeshgroup &g, const char *filename, double smooth) : g(g), filename(filename), smooth(smooth) {}

    void startmesh()
    {
        mesh = new vertmodel::vertmesh;
        mesh->group = &g;
        if(meshname[0]) mesh->name = dupstring(meshname);
        g.meshes.add(mesh);
        keys = vertexkeys();
    }

    void finishmesh()
    {
        if(!mesh) return;
        mesh->vertexcount = mesh->vertices.count;
        mesh->trianglecount = mesh->triangles.count;
        if(!readnormals)
        {
            if(smooth <= 1) smoothnormals(*mesh, float(smooth), true);
            else framenormals(*mesh, true);
        }
        mesh = nullptr;
    }

    // The mesh vertex of a corner's references (-1 for none).
    int corner(int p, int t, int n)
    {
        bool added = false;
        int v = keys.find(uint(p), uint(t), uint(n), added);
        if(!added) return v;
        framevert &f = mesh->vertices.add();
        f.pos = p >= 0 ? turnaxes(positions[p]) : vec3(0, 0, 0);
        f.norm = n >= 0 ? turnaxes(normals[n]) : vec3(0, 0, 0);
        meshuv &uv = mesh->texcoords.add();
        uv.u = t >= 0 ? texcoords[t].u : 0;
        uv.v = t >= 0 ? 1 - texcoords[t].v : 0;
        return v;
    }

    // The corners of one polygon; false when its mesh grows past what
    // 16-bit indices reach.
    bool face(const char *c)
    {
        if(!mesh) startmesh();
        int first = -1, previous = -1;
        for(;;)
        {
            c = skipblanks(c);
            if(!*c) break;
            char *end = nullptr;
            long num[3] = { 0, 0, 0 };
            num[0] = strtol(c, &end, 10);
            if(end == c)
            {
                // Not a reference: passed over whole.
                while(*c && !isspace(uchar(*c))) c++;
                continue;
            }
            c = end;
            for(int k = 1; k < 3 && *c == '/'; k++)
            {
                c++;
                if(isdigit(uchar(*c)) || *c == '-' || *c == '+')
                {
                    num[k] = strtol(c, &end, 10);
                    c = end;
                }
            }
            if(*c == '/') c++;
            int v = corner(reference(num[0], positions.count), reference(num[1], texcoords.count),
                           reference(num[2], normals.count));
            if(mesh->vertices.count > MAXBUFFERVERTS) return false;
            if(first < 0) first = v;
            else if(previous < 0) previous = v;
            else
            {
                meshtri &t = mesh->triangles.add();
                t.vert[0] = ushort(v);
                t.vert[1] = ushort(previous);
                t.vert[2] = ushort(first);
                previous = v;
            }
        }
        return true;
    }

    void group(const char *c)
    {
        while(isalpha(uchar(*c))) c++;
        c = skipblanks(c);
        size_t n = strlen(c);
        while(n > 0 && isspace(uchar(c[n - 1]))) n--;
        n = std::min(n, size_t(MAXMESHNAME));
        memcpy(meshname, c, n);
        meshname[n] = '\0';
        finishmesh();
    }

    bool line(const char *c)
    {
        c = skipblanks(c);
        switch(*c)
        {
            case 'g': group(c); break;
            case 'f': return face(c + 1);
            case 'v':
                if(isspace(uchar(c[1]))) positions.add(readnumbers(c + 1));
                else if(c[1] == 't')
                {
                    vec3 t = readnumbers(c + 2);
                    texcoords.add({ t.x, t.y });
                }
                else if(c[1] == 'n')
                {
                    normals.add(readnumbers(c + 2));
                    readnormals = true;
                }
                break;
        }
        return true;
    }
};
}

bool readobjdata(vertmodel::vertmeshgroup &g, const char *filename, const char *text, size_t len, double smooth)
{
    g.name = dupstring(filename);
    g.frames = 1;
    objreader r(g, filename, smooth);
    char buf[LINESIZE + 1];
    for(size_t pos = 0; pos < len;)
    {
        size_t n = 0;
        while(n < LINESIZE && pos < len)
        {
            char ch = text[pos++];
            buf[n++] = ch;
            if(ch == '\n') break;
        }
        buf[n] = '\0';
        if(!r.line(buf))
        {
            consoleinfo("obj: too many vertices in %s", filename);
            return false;
        }
    }
    r.finishmesh();
    return g.checkbuffersize();
}

bool readobj(vertmodel::vertmeshgroup &g, const char *filename, double smooth)
{
    size_t namelen = strlen(filename);
    if(namelen < 4 || strcasecmp(filename + namelen - 4, ".obj")) return false;
    size_t len = 0;
    // An empty file is a model without meshes, like one without faces.
    char *text = readwholefile(filename, &len, false, true);
    if(!text) return false;
    bool ok = readobjdata(g, filename, text, len, smooth);
    free(text);
    return ok;
}

animmodel::meshgroup *obj::readmeshes(const char *filename, va_list args)
{
    double smooth = va_arg(args, double);
    vertmodel::vertmeshgroup *g = new vertmodel::vertmeshgroup;
    if(readobj(*g, filename, smooth)) return g;
    delete g;
    return nullptr;
}

model *newobjmodel(const char *name) { return new obj(name); }
