// The waypoint cache: a kd-tree over the waypoints' boxes, built lazily by
// the first query after a reset, and the queries that walk it. Waypoints
// appended since the build are scanned one by one after the tree.
#include "game/bots/bots.h"

#include <cmath>

waypointcache wpcache;
bool clearedcaches = true;
int cachedwaypoints = 0;
// The traversal stack, kept between queries.
static growarray<int> treestack;
// Each tree waypoint's place in the order the traversal finds waypoints
// when nothing is pruned; the nearest-waypoint query walks nearer sides
// first and breaks ties between equally distant waypoints by it.
static growarray<int> discoveryrank;
// The nearest-waypoint query's stack: nodes with a lower bound of their distance.
struct pendingnode
{
    int node;
    float bound;
};
static growarray<pendingnode> neareststack;

static const vec3 EMPTYMIN(1e16f, 1e16f, 1e16f), EMPTYMAX(-1e16f, -1e16f, -1e16f);

void resetwaypointcache()
{
    wpcache.treenodes.shrink(0);
    wpcache.firstindex = wpcache.lastindex = -1;
    wpcache.depth = -1;
    wpcache.boxmin = EMPTYMIN;
    wpcache.boxmax = EMPTYMAX;
    clearedcaches = true;
    cachedwaypoints = 0;
    // Its indices name waypoints of the tree that goes.
    outsideavoid.clear();
}

namespace
{
void growbox(vec3 &bmin, vec3 &bmax, const vec3 &p)
{
    const float r = WAYPOINTRADIUS;
    bmin.x = std::min(bmin.x, p.x - r); bmin.y = std::min(bmin.y, p.y - r); bmin.z = std::min(bmin.z, p.z - r);
    bmax.x = std::max(bmax.x, p.x + r); bmax.y = std::max(bmax.y, p.y + r); bmax.z = std::max(bmax.z, p.z + r);
}

void buildtree(int *list, int n, const vec3 &bmin, const vec3 &bmax, int depth)
{
    int axis = 2;
    if(bmax.x - bmin.x > bmax.z - bmin.z) axis = 0;
    if(bmax.y - bmin.y > bmax[axis] - bmin[axis]) axis = 1;
    float split = (bmax[axis] + bmin[axis]) * 0.5f;
    const float r = WAYPOINTRADIUS;

    float splitleft = -1e16f, splitright = 1e16f;
    vec3 leftmin = EMPTYMIN, leftmax = EMPTYMAX, rightmin = EMPTYMIN, rightmax = EMPTYMAX;
    int left = 0, right = n;
    while(left < right)
    {
        const vec3 &p = waypoints[list[left]].pos;
        float c = p[axis];
        if(std::max(split - (c - r), 0.0f) > std::max((c + r) - split, 0.0f))
        {
            left++;
            splitleft = std::max(splitleft, c + r);
            growbox(leftmin, leftmax, p);
        }
        else
        {
            right--;
            std::swap(list[left], list[right]);
            splitright = std::min(splitright, c - r);
            growbox(rightmin, rightmax, p);
        }
    }
    // Everything on one side (waypoints piled on one spot): halve by count.
    if(left == 0 || right == n)
    {
        leftmin = rightmin = EMPTYMIN;
        leftmax = rightmax = EMPTYMAX;
        splitleft = -1e16f;
        splitright = 1e16f;
        left = right = n / 2;
        for(int i = 0; i < n; i++)
        {
            const vec3 &p = waypoints[list[i]].pos;
            float c = p[axis];
            if(i < left)
            {
                splitleft = std::max(splitleft, c + r);
                growbox(leftmin, leftmax, p);
            }
            else
            {
                splitright = std::min(splitright, c - r);
                growbox(rightmin, rightmax, p);
            }
        }
    }

    int o = wpcache.treenodes.length();
    waypointnode &node = wpcache.treenodes.add();
    node.splits[0] = splitleft;
    node.splits[1] = splitright;
    uint axisbits = uint(axis) << 30;
    bool leftleaf = left <= 1;
    if(leftleaf) wpcache.treenodes[o].children[0] = axisbits | (left ? uint(list[0]) : uint(waypointnode::EMPTYLEAF));
    else
    {
        wpcache.treenodes[o].children[0] = axisbits | uint(wpcache.treenodes.length() - o);
        buildtree(list, left, leftmin, leftmax, depth + 1);
    }
    int m = n - right;
    uint leftbit = leftleaf ? uint(waypointnode::LEFTLEAF) : 0;
    if(m <= 1)
        wpcache.treenodes[o].children[1] =
            uint(waypointnode::RIGHTLEAF) | leftbit | (m ? uint(list[right]) : uint(waypointnode::EMPTYLEAF));
    else
    {
        wpcache.treenodes[o].children[1] = leftbit | uint(wpcache.treenodes.length() - o);
        buildtree(list + right, m, rightmin, rightmax, depth + 1);
    }
    wpcache.depth = std::max(wpcache.depth, depth);
}

// Walks the tree and then the scanned tail, calling test(index) for every
// waypoint whose box the reach may touch, in discovery order. test returns
// the reach from then on.
template<class T> void traverse(const vec3 &o, float reach, T test, bool withtail = true)
{
    if(withtail && clearedcaches) buildwaypointcache();
    const waypointnode *nodes = wpcache.treenodes.data;
    treestack.shrink(0);
    int cur = wpcache.treenodes.empty() ? -1 : 0;
    while(cur >= 0)
    {
        const waypointnode &node = nodes[cur];
        float p = o[node.axis()];
        float dl = p - node.splits[0], dr = node.splits[1] - p;
        int next = -1;
        if(dl < reach)
        {
            if(node.leftleaf())
            {
                if(node.left() != waypointnode::EMPTYLEAF) reach = test(node.left());
            }
            else
            {
                // Left node: the right side waits on the stack (a leaf is tested now).
                if(dr < reach)
                {
                    if(node.rightleaf())
                    {
                        if(node.right() != waypointnode::EMPTYLEAF) reach = test(node.right());
                    }
                    else treestack.add(cur + node.right());
                }
                next = cur + node.left();
            }
        }
        if(next < 0 && (dl >= reach || node.leftleaf()) && dr < reach)
        {
            if(node.rightleaf())
            {
                if(node.right() != waypointnode::EMPTYLEAF) reach = test(node.right());
            }
            else next = cur + node.right();
        }
        if(next < 0) next = treestack.empty() ? -1 : treestack.pop();
        cur = next;
    }
    if(withtail)
        for(int i = cachedwaypoints; i < waypoints.length(); i++) reach = test(i);
}
} // namespace

void buildwaypointcache()
{
    if(wpcache.depth < 0)
    {
        growarray<int> list;
        for(int i = 1; i < waypoints.length(); i++)
        {
            list.add(i);
            growbox(wpcache.boxmin, wpcache.boxmax, waypoints[i].pos);
        }
        if(!list.empty())
        {
            wpcache.firstindex = list[0];
            wpcache.lastindex = list.last();
        }
        buildtree(list.data, list.length(), wpcache.boxmin, wpcache.boxmax, 1);
        discoveryrank.setsize(waypoints.length());
        int rank = 0;
        traverse(vec3(0, 0, 0), 1e30f, [&](int i) {
            discoveryrank[i] = rank++;
            return 1e30f;
        }, false);
    }
    clearedcaches = false;
    cachedwaypoints = waypoints.length();
    outsideavoid.clear();
    for(int i = 0; i < waypoints.length(); i++)
        if(waypoints[i].costfactor < 0)
        {
            const vec3 p = waypoints[i].pos;
            avoidwaypointsnear(outsideavoid, nullptr, p.z + WAYPOINTRADIUS, p, WAYPOINTRADIUS);
        }
}

int nearestwaypoint(const vec3 &o, float dist, bool linkedonly)
{
    if(waypoints.empty()) return -1;
    if(clearedcaches) buildwaypointcache();
    int best = -1, bestrank = 0;
    // The squared reach is kept apart from the reach so that a waypoint at
    // exactly the best distance replaces the best only when the plain
    // traversal would have found it first.
    float bestsq = dist * dist, reach = dist;
    auto test = [&](int i, int rank) {
        const waypointrec &w = waypoints[i];
        if(linkedonly && !w.haslinks()) return;
        float d = w.pos.squaredist(o);
        if(d < bestsq || (best >= 0 && d == bestsq && rank < bestrank))
        {
            bestsq = d;
            best = i;
            bestrank = rank;
            reach = sqrtf(bestsq);
        }
    };
    // A side is skipped when the point lies at least the reach beyond its
    // split: every waypoint there is then more than the reach away, since
    // the split lies 16 beyond their positions.
    const waypointnode *nodes = wpcache.treenodes.data;
    neareststack.shrink(0);
    if(!wpcache.treenodes.empty()) neareststack.add({ 0, 0 });
    while(!neareststack.empty())
    {
        pendingnode top = neareststack.pop();
        if(top.bound >= reach) continue;
        if(top.node < 0)
        {
            // A leaf of a farther side, stacked as -1 - its waypoint.
            test(-1 - top.node, discoveryrank[-1 - top.node]);
            continue;
        }
        const waypointnode &node = nodes[top.node];
        float p = o[node.axis()];
        float dl = p - node.splits[0], dr = node.splits[1] - p;
        // The farther side waits on the stack; the nearer one comes first.
        bool leftnear = dl < dr;
        for(int k = 0; k < 2; k++)
        {
            bool left = (k == 1) == leftnear;
            float bound = left ? dl : dr;
            int next = left ? node.left() : node.right();
            bool leaf = left ? node.leftleaf() : node.rightleaf();
            if(bound >= reach || (leaf && next == waypointnode::EMPTYLEAF)) continue;
            if(!leaf) neareststack.add({ top.node + next, bound });
            else if(k == 0) neareststack.add({ -1 - next, bound });
            else test(next, discoveryrank[next]);
        }
    }
    for(int i = cachedwaypoints; i < waypoints.length(); i++) test(i, 0x40000000 + i);
    return best;
}

void waypointswithin(const vec3 &o, float near, float far, growarray<int> &result)
{
    if(waypoints.empty()) return;
    float nearsq = near * near, farsq = far * far;
    traverse(o, far, [&](int i) {
        float d = waypoints[i].pos.squaredist(o);
        if(d > nearsq && d < farsq) result.add(i);
        return far;
    });
}

void avoidwaypointsnear(obstacleset &obstacles, const physbody *owner, float clearheight, const vec3 &o, float radius)
{
    if(waypoints.empty()) return;
    float radiussq = radius * radius;
    traverse(o, radius, [&](int i) {
        if(waypoints[i].pos.squaredist(o) < radiussq) obstacles.add(i, owner, clearheight);
        return radius;
    });
}
