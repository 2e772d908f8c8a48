/*
 * Stands in for real model loading and drawing: a group's render logs its arguments and places
 * linked parts, and a model's parts are built around such groups. Each part takes its skin count
 * from its group when added, so a group needs its meshes before addpart.
 */
#include "tests/model/testanim.h"

std::vector<std::string> testanimmodel::reads;
std::set<std::string> testanimmodel::failing;

testmeshgroup::testmeshgroup(const char *groupname, int frames, std::vector<std::string> tags, int nummeshes)
    : frames(frames), tags(std::move(tags))
{
    name = dupstring(groupname);
    for(int i = 0; i < nummeshes; i++)
    {
        animmodel::mesh *m = new animmodel::mesh;
        m->group = this;
        meshes.add(m);
    }
}

int testmeshgroup::tagindex(const char *tag)
{
    for(size_t i = 0; i < tags.size(); i++)
        if(tags[i] == tag) return int(i);
    return -1;
}

void testmeshgroup::render(const partanimstate *as, float pitch, const vec3 &axis, const vec3 &forward, physbody *d,
                           animmodel::part *p)
{
    // Copies one state per animation part, so the record outlasts the caller's array.
    drawn.emplace_back(as, as + p->numanimparts);
    forwards.push_back(forward);
    if(bindskins)
        for(int i = 0; i < meshes.count && i < p->skins.count; i++) bindskin(p->skins[i], *meshes[i], as[0]);
    // Tag 0 puts a linked part at x = 10, tag 2 at x = 30.
    for(linkedpart &link : p->links)
    {
        link.matrix.identity();
        link.matrix.d = vec4(10.0f * (link.tag + 1), 0, 0, 1);
    }
}

animmodel::meshgroup *testanimmodel::readmeshes(const char *filename, va_list args)
{
    // Logged before the failure check, so failed reads count too.
    reads.push_back(filename);
    int frames = va_arg(args, int);
    if(failing.count(filename)) return nullptr;
    return new testmeshgroup(filename, frames);
}

bool testanimmodel::adddefaultparts()
{
    addpart(new testmeshgroup("default", 1, {}, 2));
    return true;
}

testanimmodel::~testanimmodel()
{
    for(meshgroup *g : owngroups) delete g;
}

animmodel::part *testanimmodel::addpart(meshgroup *group, bool cached)
{
    if(!group) group = new testmeshgroup("part", 1);
    if(!cached) owngroups.push_back(group);
    part *p = new part;
    p->model = this;
    p->index = parts.count;
    p->meshes = group;
    // One skin per mesh, in mesh order, which lets render pair them by index.
    for(int i = 0; i < p->meshes->meshes.count; i++) p->skins.add(skin(p));
    parts.add(p);
    return p;
}
