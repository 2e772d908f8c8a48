// Wire encoding over databuffer, outpacket and bytevector; the byte layouts
// are described in wire.h.
#include "foundation/wire.h"

// Moves integers, floats and strings between program values and a byte buffer, packet or byte
// vector. Each integer or string writer is one template that reaches its target through the
// putbyte overloads, so the byte layout is the same for the three targets and only the way room is
// found differs. Readers take a databuffer and must be called in the order the values were
// written, since the bytes carry no types. Overruns do not stop the work: the position halts at
// capacity and a flag stays set for the caller to test.
int databuffer::get(uchar *dst, int n)
{
    if(n <= 0) return 0;
    int avail = remaining() > 0 ? remaining() : 0, got = n < avail ? n : avail;
    if(got) memcpy(dst, &data[pos], size_t(got));
    pos += got;
    if(got < n) flags |= OVERREAD;
    return got;
}

int databuffer::put(const uchar *src, int n)
{
    if(n <= 0) return 0;
    // With 6 bytes left, a put of 10 stores 6, returns 6 and sets OVERWROTE.
    int avail = remaining() > 0 ? remaining() : 0, done = n < avail ? n : avail;
    if(done) memcpy(&data[pos], src, size_t(done));
    pos += done;
    if(done < n) flags |= OVERWROTE;
    return done;
}

outpacket::outpacket(int size, int growth, bool reliable) : growth(growth)
{
    packet = enet_packet_create(nullptr, size_t(size > 0 ? size : 0), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    // If ENet returns no packet, capacity stays 0, so every later write is dropped and flagged.
    if(packet) { data = packet->data; capacity = int(packet->dataLength); }
}

outpacket::outpacket(ENetPacket *p, int growth) : growth(growth)
{
    packet = p;
    if(packet) { data = packet->data; capacity = int(packet->dataLength); }
}

outpacket::~outpacket()
{
    // A non-zero reference count means ENet still holds the packet and will free it itself.
    if(packet && !packet->referenceCount) enet_packet_destroy(packet);
}

void outpacket::makeroom(int k)
{
    if(pos + k <= capacity || !packet || growth <= 0) return;
    // Takes the larger of one growth step and the exact need: capacity 100, growth 50, pos 98
    // gives 150 for k = 4, but 178 for k = 80.
    int want = capacity + growth > pos + k ? capacity + growth : pos + k;
    // On failure the packet keeps its old size, and the room rule drops what does not fit.
    enet_packet_resize(packet, size_t(want));
    // Resizing may move the bytes, so the old pointer must not be used after it.
    data = packet->data;
    capacity = int(packet->dataLength);
}

ENetPacket *outpacket::finish()
{
    ENetPacket *p = packet;
    if(p && size_t(pos) < p->dataLength) enet_packet_resize(p, size_t(pos));
    // Clearing the packet keeps the destructor from destroying what the caller now owns. The flags
    // survive, so overwrote() can still be tested afterwards.
    packet = nullptr;
    data = nullptr;
    capacity = pos = 0;
    return p;
}

// How each target takes a byte.
static inline void putbyte(databuffer &b, uchar c) { b.put(c); }
// put is not virtual: the outpacket overload is what reaches the version that grows the packet.
static inline void putbyte(outpacket &p, uchar c) { p.put(c); }
static inline void putbyte(bytevector &v, uchar c) { v.add(c); }

template<class T> static void packintto(T &t, int v)
{
    // The one-byte range stops at -126 because -127 and -128 would look like the markers; -127
    // goes out as 80 81 FF.
    if(v < 128 && v > -127) putbyte(t, uchar(v));
    else if(v < 0x8000 && v >= -0x8000)
    {
        putbyte(t, 0x80);
        putbyte(t, uchar(v));
        putbyte(t, uchar(v >> 8));
    }
    else
    {
        putbyte(t, 0x81);
        putbyte(t, uchar(v));
        putbyte(t, uchar(v >> 8));
        putbyte(t, uchar(v >> 16));
        putbyte(t, uchar(v >> 24));
    }
}

template<class T> static void packuintto(T &t, int n)
{
    uint v = uint(n); // negative numbers take the longest form
    if(v < 0x80) putbyte(t, uchar(v));
    else if(v < 0x4000)
    {
        // For example, 300 becomes AC 02: the low seven bits 2C with the high bit set, then 300 >>
        // 7.
        putbyte(t, uchar((v & 0x7F) | 0x80));
        putbyte(t, uchar(v >> 7));
    }
    else if(v < 0x200000)
    {
        putbyte(t, uchar((v & 0x7F) | 0x80));
        putbyte(t, uchar(((v >> 7) & 0x7F) | 0x80));
        putbyte(t, uchar(v >> 14));
    }
    else
    {
        putbyte(t, uchar((v & 0x7F) | 0x80));
        putbyte(t, uchar(((v >> 7) & 0x7F) | 0x80));
        putbyte(t, uchar(((v >> 14) & 0x7F) | 0x80));
        putbyte(t, uchar((v >> 21) & 0xFF));
    }
}

template<class T> static void packstringto(T &t, const char *s)
{
    // The signed cast gives the same bytes whether plain char is signed or not; E9 is sent as -23,
    // in one byte.
    for(; *s; s++) packintto(t, int(static_cast<signed char>(*s)));
    putbyte(t, 0);
}

static void packfloatto(databuffer &b, float f)
{
    uint u;
    memcpy(&u, &f, sizeof(u));
    // Shifting fixes the byte order whatever the host's own order is.
    for(int i = 0; i < 4; i++) b.put(uchar(u >> (8 * i)));
}

void packint(databuffer &b, int v) { packintto(b, v); }
void packint(outpacket &p, int v) { packintto(p, v); }
void packint(bytevector &v, int n) { packintto(v, n); }
void packuint(databuffer &b, int v) { packuintto(b, v); }
void packuint(outpacket &p, int v) { packuintto(p, v); }
void packuint(bytevector &v, int n) { packuintto(v, n); }
void packstring(databuffer &b, const char *s) { packstringto(b, s); }
void packstring(outpacket &p, const char *s) { packstringto(p, s); }
void packstring(bytevector &v, const char *s) { packstringto(v, s); }
void packfloat(databuffer &b, float f) { packfloatto(b, f); }
// The packet grows for the whole float at once, then the plain room rule applies.
void packfloat(outpacket &p, float f) { p.makeroom(4); packfloatto(p, f); }

int unpackint(databuffer &b)
{
    // Sign extension turns the markers 0x80 and 0x81 into -128 and -127, the values tested below.
    int c = static_cast<signed char>(b.get());
    if(c == -128)
    {
        uint lo = b.get(), hi = b.get();
        return int(static_cast<short>(ushort(lo | (hi << 8))));
    }
    if(c == -127)
    {
        uint u = b.get();
        u |= uint(b.get()) << 8;
        u |= uint(b.get()) << 16;
        u |= uint(b.get()) << 24;
        return static_cast<int>(u);
    }
    return c;
}

int unpackuint(databuffer &b)
{
    uint n = b.get();
    if(n & 0x80)
    {
        // The subtraction removes the continuation bit just consumed: AC 02 gives 172 + 256 - 128
        // = 300. The next byte's own continuation bit lands on bit 14, then 21, which the
        // following tests look at.
        n += (uint(b.get()) << 7) - 0x80;
        if(n & 0x4000) n += (uint(b.get()) << 14) - 0x4000;
        if(n & 0x200000) n += (uint(b.get()) << 21) - 0x200000;
        if(n & 0x10000000) n |= 0xF0000000U; // bit 28 is the sign
    }
    return static_cast<int>(n);
}

float unpackfloat(databuffer &b)
{
    uint u = 0;
    for(int i = 0; i < 4; i++) u |= uint(b.get()) << (8 * i); // missing bytes read as 0
    float f;
    memcpy(&f, &u, sizeof(f));
    return f;
}

void unpackstring(char *text, databuffer &b, int size)
{
    if(size <= 0) return; // no room even for the terminator
    for(int i = 0;;)
    {
        // With size 4, "abcdef" gives "abc"; the d was already consumed, so the next read starts
        // at e.
        if(i >= size) { text[size - 1] = '\0'; return; }
        if(b.pos >= b.capacity)
        {
            // A reader with nothing left read past the end; a string cut
            // short by the end keeps what it had.
            if(!i) b.flags |= databuffer::OVERREAD;
            text[i] = '\0';
            return;
        }
        char c = char(uchar(unpackint(b)));
        text[i++] = c;
        if(!c) return;
    }
}
