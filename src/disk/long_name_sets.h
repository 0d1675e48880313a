// Long-name sets that a deletion left behind, and the commands that keep sets consistent with
// their short entries. DOS 7 deletes a file by writing E5h over the first byte of its short
// entry and of every piece of its set; the pieces keep their characters and the checksum of the
// short name, so the short name's lost first byte and the pieces' sequence numbers can be worked
// out again. Every function works on count consecutive 32-byte entries at entries and reads
// nothing outside them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace long_name_sets {

// A set of deleted pieces directly before a short entry.
struct DeletedSet {
    bool found = false;
    std::size_t pieces = 0;   // entries before the short one the set takes
    uint8_t checksum = 0;     // the one every piece carries
    std::u16string name;      // the long name its characters make
};

// The deleted pieces right before entry index: piece 1 next to it, each carrying the checksum of
// the first, up to the piece whose characters end the name (0000h, then FFFFh padding) or, for
// a name that fills its pieces exactly, up to the last such piece. Pieces in any other shape
// (padding before the end, a name past 255 characters or of none, any piece right before the
// last one) give no set, nor does a name that fills its pieces exactly while the short entry's
// extension is not the one an alias gets from it (a newer entry took the set's last pieces).
DeletedSet deleted_set_before(const uint8_t* entries, std::size_t count, std::size_t index);

// What Undel and MIRROR may bring back of a deleted short entry and the set before it.
struct SetRestore {
    bool possible = false;
    uint8_t first_byte = 0;   // the short name's stored first byte
    std::size_t pieces = 0;
    std::u16string name;
};

// The deleted entry at index, whose first byte is lost, comes back with its set: the one first
// byte that gives its name the set's checksum (the checksum takes the bytes in turn, so exactly
// one of the 256 does), when that byte can begin a short name and the short name can be the
// alias made of the long name: its first two places and its extension agree with the long
// name's characters as an alias is made of them (upper case; '_' for a character a short name
// cannot hold; from a character beyond ASCII on, any bytes agree). A set before another file's
// entry gives that entry some first byte too, but seldom a name of its alias. Checked on a
// copy: the set numbered again must read back as a whole set of the same name.
SetRestore restorable_set(const uint8_t* entries, std::size_t count, std::size_t index);
// The same for a short entry whose name is known (the first byte stands in it already) and
// must be the alias of the long name as above.
SetRestore restorable_set_of_name(const uint8_t* entries, std::size_t count, std::size_t index);

// Numbers the pieces before entry index again: 1 next to it, up to pieces, the last also
// marked as such.
void renumber_set(uint8_t* entries, std::size_t index, std::size_t pieces);
// Marks the valid set before entry index deleted (E5h in each piece's first byte); how many
// pieces it marked.
std::size_t mark_set_deleted(uint8_t* entries, std::size_t count, std::size_t index);

}  // namespace long_name_sets
