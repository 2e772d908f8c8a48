// The compact wire encoding of network messages and of records stored the
// same way (demo streams, queued messages), and the byte buffers it is
// written into and read from.
//
// Encoding (all multi-byte numbers little-endian):
//   packint    -126..127: one byte, two's complement
//              -32768..32767: 0x80, then 2 bytes
//              otherwise: 0x81, then 4 bytes
//              (0x80 and 0x81 are markers, so -128 and -127 take the 3-byte form)
//   packuint   7 bits per byte, low bits first, high bit set when more follow;
//              the fourth byte carries bits 21-28 whole and bits 29-31 are not
//              sent. Reading treats bit 28 as the sign, so -2^28..2^28-1
//              come back unchanged.
//   packfloat  the 4 bytes of the IEEE-754 single
//   packstring every character (as a signed byte) with packint, then a 0 byte
//
// Running past an end is never reported on the spot: reading past the end
// yields zeros and sets OVERREAD, each byte of a write that does not fit is
// dropped and sets OVERWROTE (bytes of a value that still fitted stay).
// Callers test the flags after a whole message.
//
// The packet buffers fill ENet packets in place, so the foundation depends on
// ENet (besides zlib); the build links it to nothing else outside.
#pragma once

#include <enet/enet.h>

#include "foundation/tools.h"

// A view of memory it does not own: data, position of the next byte to read
// or write, usable bytes, and the overrun flags, which only ever get set.
struct databuffer
{
    enum { OVERREAD = 1, OVERWROTE = 2 };

    uchar *data = nullptr;
    int pos = 0;
    int capacity = 0;
    int flags = 0;

    databuffer() {}
    databuffer(void *data, int len) : data(static_cast<uchar *>(data)), capacity(len > 0 ? len : 0) {}
    // Wraps a received packet for reading.
    explicit databuffer(ENetPacket *p) : data(p->data), capacity(int(p->dataLength)) {}

    // Next byte, or 0 with OVERREAD set past the end.
    uchar get()
    {
        if(pos < capacity) return data[pos++];
        flags |= OVERREAD;
        return 0;
    }
    // Stores a byte, or drops it with OVERWROTE set when there is no room.
    void put(uchar c)
    {
        if(pos < capacity) data[pos++] = c;
        else flags |= OVERWROTE;
    }
    // Copies out as many of n bytes as remain; OVERREAD when cut. Returns the count.
    int get(uchar *dst, int n);
    // Copies in as many of n bytes as fit; OVERWROTE when cut. Returns the count.
    int put(const uchar *src, int n);

    int remaining() const { return capacity - pos; }
    int length() const { return pos; }
    bool overread() const { return (flags & OVERREAD) != 0; }
    bool overwrote() const { return (flags & OVERWROTE) != 0; }
};

// A databuffer over an ENet packet that grows the packet, by at least the
// growth step, when a value does not fit. The data pointer and capacity
// mirror the packet's data and length. Without a packet or with a step of 0
// it behaves exactly like a databuffer. The outpacket owns its packet until
// finish() hands it over; an unfinished one is destroyed with it.
struct outpacket : databuffer
{
    ENetPacket *packet = nullptr;
    int growth = 0;

    outpacket() {}
    // Over plain memory, no packet: fixed room.
    outpacket(void *buf, int len) : databuffer(buf, len) {}
    // A new packet of the given size; reliable packets are resent until acknowledged.
    outpacket(int size, int growth, bool reliable);
    // Takes over an existing packet.
    outpacket(ENetPacket *p, int growth);
    ~outpacket();
    outpacket(const outpacket &) = delete;
    outpacket &operator=(const outpacket &) = delete;

    // Grows the packet so that k more bytes fit, when it can.
    void makeroom(int k);
    void put(uchar c) { makeroom(1); databuffer::put(c); }
    int put(const uchar *src, int n) { makeroom(n); return databuffer::put(src, n); }
    // Cuts the packet to the bytes written and hands it over (to send or destroy).
    ENetPacket *finish();
};

// Writers: each exists for databuffer, outpacket and bytevector (packfloat
// not for bytevector) and differs only in how room is found.
void packint(databuffer &b, int v);
void packint(outpacket &p, int v);
void packint(bytevector &v, int n);
void packuint(databuffer &b, int v);
void packuint(outpacket &p, int v);
void packuint(bytevector &v, int n);
void packfloat(databuffer &b, float f);
void packfloat(outpacket &p, float f);
void packstring(databuffer &b, const char *s);
void packstring(outpacket &p, const char *s);
void packstring(bytevector &v, const char *s);

// Readers.
int unpackint(databuffer &b);
int unpackuint(databuffer &b);
float unpackfloat(databuffer &b);
// Reads a string into text of size bytes; always terminated (size > 0). A
// string longer than size - 1 is cut and its rest stays unread. A reader
// with no bytes left gives "" and sets OVERREAD, so that lists of strings
// read from a packet stop at its end; a string that the end cuts short
// (no terminator) keeps what it had, without the flag.
void unpackstring(char *text, databuffer &b, int size);
template<size_t N> inline void unpackstring(char (&text)[N], databuffer &b) { unpackstring(text, b, int(N)); }
