/*
 * Builds complete disk images in memory, with fixed contents and, in two of them, deliberate
 * damage, and finds them by name in a table of builder functions. A builder sets up a
 * VolumeGeometry, fills a VolumeBuilder with a label, files and folders, and takes its image; the
 * partitioned and emulator samples then hand those bytes to the functions of containers.h. Damage
 * comes from writing cluster data, FAT links and directory entries in separate steps, so that one
 * of them can be left out or bent. The demo also lists its deletions in a tracking file, built
 * last because it needs the cluster lists of everything deleted before.
 */
#include "samples/catalog.h"

#include <algorithm>
#include <cstring>

#include "platform/layout/byte_order.h"
#include "platform/layout/track_layout.h"
#include "samples/containers.h"
#include "samples/volume_builder.h"

namespace samples {
namespace {

std::vector<uint8_t> text(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Numbered lines of text, cut to exactly size bytes.
std::vector<uint8_t> lines(const std::string& label, std::size_t size) {
    // Whole lines are appended until size is reached or passed, so the resize only ever shortens,
    // possibly in the middle of a line. Size 0 gives no bytes at all.
    std::string out;
    for (int i = 1; out.size() < size; ++i) out += label + " line " + std::to_string(i) + "\r\n";
    out.resize(size);
    return text(out);
}

// Bytes that show where in the file they stand: every 16-byte row starts with its offset.
std::vector<uint8_t> patterned(std::size_t size, uint8_t seed) {
    std::vector<uint8_t> out(size);
    // Bytes 0 to 3 of a row hold the row's offset, low byte first; the column changes only the low
    // four bits of i, which the shifts for bytes 1 to 3 drop. The other twelve are seed plus
    // column. With seed 40h the row at 120h reads 20 01 00 00 44 45 and so on up to 4F.
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(i % 16 < 4 ? (i >> (8 * (i % 4))) : seed + i % 16);
    return out;
}

// Stamped on every entry except the demo's tracking file, and fixed rather than read from the
// clock, so these stamps are the same in every run.
const uint16_t DATE = dos_date(1993, 5, 7);
const uint16_t TIME = dos_time(10, 30, 0);

// "日本語" and a Japanese text, in Shift-JIS.
const std::string JAPANESE_NAME = "\x93\xFA\x96\x7B\x8C\xEA.TXT";
const std::string JAPANESE_DIR_NAME = "\x8E\x91\x97\xBF";   // "資料"
// A hex escape swallows every hex digit that follows it, so plain text starting with 0-9 or A-F
// must not come directly after one. Here each escape ends at a backslash or a closing quote.
const std::string JAPANESE_TEXT =
    "\x82\xB1\x82\xEA\x82\xCD\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x83\x65\x83\x4C\x83\x58\x83\x67\x82\xC5"
    "\x82\xB7\x81\x42\x82\x73\x82\x60\x82\x75\x82\x68\x82\xCC\x83\x66\x83\x82\x97\x70\x83\x66\x83\x42"
    "\x83\x58\x83\x4E\x81\x42\r\n\x8A\xBF\x8E\x9A\x82\xCC\x95\x5C\x8E\xA6\x82\xF0\x8A\x6D\x82\xA9"
    "\x82\xDF\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2\x81\x42\r\n";

// run(1010, 6) is 1010 to 1015. A count of 0 gives an empty list, which the two helpers below
// cannot take, since they read clusters.front().
std::vector<uint32_t> run(uint32_t first, uint32_t count) {
    std::vector<uint32_t> out(count);
    for (uint32_t i = 0; i < count; ++i) out[i] = static_cast<uint32_t>(first + i);
    return out;
}

// A file whose entry and data are written but whose clusters are left free, as DOS leaves
// them after a delete: the entry's first byte becomes E5h and the FAT entries 0.
void add_deleted_file(VolumeBuilder& v, DirRef dir, const std::string& name, const std::vector<uint32_t>& clusters,
                      const std::vector<uint8_t>& content) {
    // There is no link_chain here, so these clusters are not claimed in the FAT and a file placed
    // later may take them over. The entry has to be deleted before anything else is added to dir,
    // because delete_last_entry is given no name.
    v.write_clusters(clusters, content);
    v.add_entry(dir, name, ATTR_ARCHIVE, DATE, TIME, clusters.front(), static_cast<uint32_t>(content.size()));
    v.delete_last_entry(dir);
}

// A live file in clusters chosen by hand.
void add_placed_file(VolumeBuilder& v, DirRef dir, const std::string& name, const std::vector<uint32_t>& clusters,
                     const std::vector<uint8_t>& content) {
    // The list decides where the data goes, so it may deliberately name clusters that a deleted
    // file used. It should cover the whole content: 2,560 bytes on 512-byte clusters need five.
    v.link_chain(clusters);
    v.write_clusters(clusters, content);
    v.add_entry(dir, name, ATTR_ARCHIVE, DATE, TIME, clusters.front(), static_cast<uint32_t>(content.size()));
}

// The cluster numbers and the tracking order in this text are typed by hand and repeat what
// make_demo does; a change there has to be made here as well.
const char DEMO_README[] =
    "TAVI demonstration diskette (1.44 MB, FAT12, 512-byte clusters)\r\n"
    "\r\n"
    "Clean files: README.TXT, HELLO.TXT, a Shift-JIS named text file, DOCS\\GUIDE.TXT,\r\n"
    "DOCS\\NESTED\\DEEP\\FILE.TXT and a Shift-JIS named folder under DOCS.\r\n"
    "\r\n"
    "Damage, for the FAT and directory editors to find and mend:\r\n"
    "  LETTER.TXT   deleted, clusters 1000-1002 still free: can be undeleted whole\r\n"
    "  REPORT.TXT   deleted, clusters 1010-1015; 1013-1015 now belong to NEWDATA.BIN\r\n"
    "  DRAFT.TXT    deleted, clusters 1020-1021 now belong to NOTES.TXT\r\n"
    "  DOCS\\OLD.TXT deleted, clusters 1030-1033 and 1040 still free\r\n"
    "  BIGFRAG.DAT  deleted, 120 clusters in 40 runs of three from 1500, all free\r\n"
    "  clusters 1100-1103  a lost chain: linked in the FAT, no directory entry\r\n"
    "  LOOP.DAT     its chain 1200-1203 turns back from 1203 to 1201\r\n"
    "  CROSS1.TXT and CROSS2.TXT share clusters 1301-1302 (cross-link)\r\n"
    "  cluster 1400 is marked bad in the FAT\r\n"
    "\r\n"
    "  OLDDIR       a removed directory (its NOTE.TXT deleted before it), clusters free\r\n"
    "  GONE\\PLAN.TXT deleted, clusters free, and its directory GONE removed since\r\n"
    "\r\n"
    "PCTRACKR.DEL records the seven deleted entries, oldest first: DRAFT.TXT (all its\r\n"
    "clusters reused), REPORT.TXT (partly reused), DOCS\\OLD.TXT, BIGFRAG.DAT (over three\r\n"
    "records), LETTER.TXT, the directory OLDDIR and GONE\\PLAN.TXT (comes back in the root).\r\n";

}  // namespace

std::vector<uint16_t> track_cluster_words(const std::vector<uint32_t>& clusters) {
    std::vector<uint16_t> words;
    std::size_t i = 0;
    while (i < clusters.size()) {
        // j stops at the last cluster of the unbroken run that begins at i.
        std::size_t j = i;
        while (j + 1 < clusters.size() && clusters[j + 1] == clusters[j] + 1) ++j;
        // The first cluster is written as a plain word in either case, and a range continues from
        // it. The words have 16 bits, so the cluster numbers must fit in them, as those of FAT12
        // and FAT16 do.
        words.push_back(clusters[i]);
        // A range costs three words whatever its length, so only runs of three or more become one.
        // 0 can announce a range because data clusters are numbered from 2. The clusters 1030 to
        // 1033 and 1040 become 1030, 0, 1033, 1040, FFFFh.
        if (j - i >= 2) {
            words.push_back(0);
            words.push_back(clusters[j]);
            i = j + 1;
        } else {
            // Only i moves on by one: the second cluster of a pair is examined again as the start
            // of its own run and becomes a single word too.
            ++i;
        }
    }
    words.push_back(TRACK_LIST_END);
    return words;
}

std::vector<uint8_t> build_track_file(uint16_t slot_count, const std::vector<TrackedFile>& files,
                                      uint32_t first_slot) {
    // slot_count must be at least 1, because slot numbers are taken modulo it. Slots that no
    // record reaches stay zero.
    std::vector<uint8_t> out(TRACK_HEADER_BYTES + TRACK_RECORD_SIZE * slot_count, 0);
    // Counts on without wrapping and is reduced only where it is used. With more records than
    // slots, the later ones therefore replace the earliest.
    std::size_t slot = first_slot;
    for (const TrackedFile& f : files) {
        const std::vector<uint16_t> words = track_cluster_words(f.clusters);
        std::size_t word = 0;
        bool head = true;
        // The list holds at least its end mark, so a file without clusters still gets a head
        // record. A list too long for the head continues in the following slots, which carry words
        // but no file details.
        while (word < words.size()) {
            uint8_t* r = &out[TRACK_HEADER_BYTES + TRACK_RECORD_SIZE * (slot % slot_count)];
            // After a full turn of the ring the slot still holds an older record, whose path or
            // words would otherwise show through behind shorter new ones.
            std::memset(r, 0, TRACK_RECORD_SIZE);
            const std::size_t capacity = head ? TRACK_HEAD_WORDS : TRACK_NEXT_WORDS;
            uint8_t* list = r + (head ? TRACK_HEAD_LIST : TRACK_NEXT_LIST);
            if (head) {
                r[0] = TRACK_HEAD;
                r[TRACK_ATTRIBUTES] = f.attributes;
                store_le16(r + TRACK_FILE_TIME, f.time);
                store_le16(r + TRACK_FILE_DATE, f.date);
                store_le32(r + TRACK_FILE_SIZE, f.size);
                store_le16(r + TRACK_DELETED_TIME, f.deleted_time);
                store_le16(r + TRACK_DELETED_DATE, f.deleted_date);
                // One byte less than the field is copied at most, so a longer path is cut and the
                // cleared record still leaves a zero after it.
                std::memcpy(r + TRACK_PATH, f.path.data(), std::min(f.path.size(), TRACK_PATH_BYTES - 1));
            }
            for (std::size_t k = 0; k < capacity && word < words.size(); ++k) store_le16(list + 2 * k, words[word++]);
            // The record that takes the end mark is the last of its file. The bit is added rather
            // than assigned because a short list ends in the head record itself, which must keep
            // TRACK_HEAD.
            if (word == words.size()) r[0] |= TRACK_LAST;
            head = false;
            ++slot;
        }
    }
    store_le16(out.data(), slot_count);
    // The slot after the newest record, wrapped like the records themselves: 16 records written
    // from slot 0 into 16 slots give 0 again.
    store_le16(out.data() + 2, static_cast<uint16_t>(slot % slot_count));
    return out;
}

std::vector<uint8_t> make_demo() {
    VolumeGeometry g;   // the 1.44 MB diskette
    g.label = "TAVI DEMO";
    VolumeBuilder v(g);
    const DirRef root = v.root();
    v.add_label("TAVI DEMO", DATE, TIME);
    v.add_file(root, "README.TXT", text(DEMO_README), DATE, TIME);
    v.add_file(root, "HELLO.TXT", text("Hello from the TAVI demonstration diskette.\r\n"), DATE, TIME);
    v.add_file(root, JAPANESE_NAME, text(JAPANESE_TEXT), DATE, TIME);
    const DirRef docs = v.add_directory(root, "DOCS", DATE, TIME);
    v.add_file(docs, "GUIDE.TXT", lines("Guide", 1800), DATE, TIME);
    const DirRef japanese = v.add_directory(docs, JAPANESE_DIR_NAME, DATE, TIME);
    v.add_file(japanese, "MEMO.TXT", text(JAPANESE_TEXT), DATE, TIME);
    const DirRef nested = v.add_directory(docs, "NESTED", DATE, TIME);
    const DirRef deep = v.add_directory(nested, "DEEP", DATE, TIME);
    v.add_file(deep, "FILE.TXT", text("Three directories down.\r\n"), DATE, TIME);
    v.add_file(root, "NUMBERS.BIN", patterned(5000, 0x40), DATE, TIME, ATTR_ARCHIVE | ATTR_READ_ONLY);

    // Deleted files, as DOS leaves them.
    const std::vector<uint8_t> letter = lines("Letter", 1400);
    // 1,400 bytes need three clusters of 512. The list and the content stay in variables because
    // the tracking file below records both the clusters and the size.
    const std::vector<uint32_t> letter_clusters = run(1000, 3);
    add_deleted_file(v, root, "LETTER.TXT", letter_clusters, letter);
    const std::vector<uint8_t> report = lines("Report", 2900);
    const std::vector<uint32_t> report_clusters = run(1010, 6);
    add_deleted_file(v, root, "REPORT.TXT", report_clusters, report);
    // Has to come after REPORT.TXT: its data overwrites 1013 to 1015, the last three of the
    // report's six clusters, and goes on to 1017. In the other order the report's text would end
    // up inside this live file. NOTES.TXT follows DRAFT.TXT for the same reason.
    add_placed_file(v, root, "NEWDATA.BIN", run(1013, 5), patterned(2560, 0x60));
    const std::vector<uint8_t> draft = lines("Draft", 900);
    const std::vector<uint32_t> draft_clusters = run(1020, 2);
    add_deleted_file(v, root, "DRAFT.TXT", draft_clusters, draft);
    add_placed_file(v, root, "NOTES.TXT", run(1020, 2), lines("Notes", 1000));
    std::vector<uint32_t> old_clusters = run(1030, 4);
    // The gap after 1033 means that reading on from the start cluster finds only the first four of
    // the five clusters that 2,300 bytes need.
    old_clusters.push_back(1040);
    const std::vector<uint8_t> old = lines("Old", 2300);
    add_deleted_file(v, docs, "OLD.TXT", old_clusters, old);
    std::vector<uint32_t> frag_clusters;
    // The runs are 1500 to 1502, 1504 to 1506 and so on, up to 1656 to 1658. The cluster skipped
    // after each keeps them from merging, so the tracking list takes 40 times three words plus the
    // end mark, 121 words, and spills over into further records.
    for (uint32_t k = 0; k < 40; ++k)
        for (uint32_t i = 0; i < 3; ++i) frag_clusters.push_back(static_cast<uint32_t>(1500 + 4 * k + i));
    const std::vector<uint8_t> frag = patterned(frag_clusters.size() * 512, 0x20);
    add_deleted_file(v, root, "BIGFRAG.DAT", frag_clusters, frag);

    // A lost chain: linked and full of data, but no entry names it.
    v.link_chain(run(1100, 4));
    v.write_clusters(run(1100, 4), lines("Lost chain", 2048));
    // A chain that turns back on itself.
    add_placed_file(v, root, "LOOP.DAT", run(1200, 4), lines("Loop", 2048));
    // Done after link_chain so that this link is the one that stays. Following the chain gives
    // 1200, 1201, 1202, 1203, 1201 and never reaches an end, although the entry's 2,048 bytes ask
    // for just four clusters.
    v.set_fat(1203, 1201);
    // Two files that share their tail: CROSS2.TXT runs 1310, 1311 and then into CROSS1.TXT.
    add_placed_file(v, root, "CROSS1.TXT", run(1300, 3), lines("Cross one", 1536));
    v.link_chain({1310, 1311});
    v.set_fat(1311, 1301);
    // Only its own two clusters are written, so the shared 1301 and 1302 keep the text of
    // CROSS1.TXT.
    v.write_clusters({1310, 1311}, lines("Cross two", 1024));
    // The size covers all four clusters of the chain 1310, 1311, 1301, 1302, so the shared tail
    // counts as part of this file as well.
    v.add_entry(root, "CROSS2.TXT", ATTR_ARCHIVE, DATE, TIME, 1310, 2048);
    v.set_fat(1400, BAD_CLUSTER);

    // A directory removed with what it held, and a file whose directory was removed after it.
    const DirRef olddir = v.add_directory(root, "OLDDIR", DATE, TIME);
    // The note's entry goes first, while its folder still exists, then its clusters, then the
    // folder's entry in the root and the folder's own cluster. delete_last_entry(root) must run
    // before the root gets another entry, or it would remove the wrong one.
    const std::vector<uint32_t> note_clusters = v.add_file(olddir, "NOTE.TXT", lines("Old note", 300), DATE, TIME);
    v.delete_last_entry(olddir);
    for (uint32_t c : note_clusters) v.set_fat(c, 0);
    v.delete_last_entry(root);
    v.set_fat(olddir.first_cluster, 0);
    const DirRef gone = v.add_directory(root, "GONE", DATE, TIME);
    const std::vector<uint8_t> plan = lines("Plan", 700);
    // add_file chooses the clusters here, so the list it returns is the only source for freeing
    // them and for the tracking record.
    const std::vector<uint32_t> plan_clusters = v.add_file(gone, "PLAN.TXT", plan, DATE, TIME);
    v.delete_last_entry(gone);
    for (uint32_t c : plan_clusters) v.set_fat(c, 0);
    v.delete_last_entry(root);
    v.set_fat(gone.first_cluster, 0);

    const uint16_t deleted_date = dos_date(1993, 6, 1);
    // The minute sets the deletion time, so the calls below count it upwards from 9:01 to match
    // their order in the ring.
    auto tracked = [&](const std::string& path, uint32_t size, const std::vector<uint32_t>& clusters, int minute) {
        return TrackedFile{path, ATTR_ARCHIVE, DATE, TIME, size, deleted_date, dos_time(9, minute, 0), clusters};
    };
    // Oldest first, as build_track_file expects; this is the order of the pretended deletions, not
    // the order in which the entries were made above. OLDDIR is written out in full because it
    // needs the directory attribute, size 0 and its single cluster.
    const std::vector<uint8_t> track = build_track_file(
        16, {tracked("A:\\DRAFT.TXT", static_cast<uint32_t>(draft.size()), draft_clusters, 1),
             tracked("A:\\REPORT.TXT", static_cast<uint32_t>(report.size()), report_clusters, 2),
             tracked("A:\\DOCS\\OLD.TXT", static_cast<uint32_t>(old.size()), old_clusters, 3),
             tracked("A:\\BIGFRAG.DAT", static_cast<uint32_t>(frag.size()), frag_clusters, 4),
             tracked("A:\\LETTER.TXT", static_cast<uint32_t>(letter.size()), letter_clusters, 5),
             TrackedFile{"A:\\OLDDIR", ATTR_DIRECTORY, DATE, TIME, 0, deleted_date, dos_time(9, 6, 0),
                         {olddir.first_cluster}},
             tracked("A:\\GONE\\PLAN.TXT", static_cast<uint32_t>(plan.size()), plan_clusters, 7)});
    v.add_file(root, "PCTRACKR.DEL", track, deleted_date, dos_time(9, 5, 0));
    return v.image();
}

namespace {

// A clean volume with a label, a text file, a folder with two files (one of them empty).
VolumeBuilder clean_volume(const VolumeGeometry& g, const std::string& description) {
    VolumeBuilder v(g);
    const DirRef root = v.root();
    v.add_label(g.label, DATE, TIME);
    v.add_file(root, "README.TXT", text(description + "\r\n"), DATE, TIME);
    const DirRef files = v.add_directory(root, "FILES", DATE, TIME);
    // Three full clusters and 100 bytes more, so on any cluster size the file has a chain of four
    // with a partly used end.
    v.add_file(files, "DATA.BIN", patterned(3 * v.bytes_per_cluster() + 100, 0x30), DATE, TIME);
    v.add_file(files, "EMPTY.TXT", {}, DATE, TIME);
    // The builder is returned rather than the image, so that callers can still add files or damage
    // before they call image().
    return v;
}

VolumeGeometry hard_disk(uint32_t total_sectors, uint8_t sectors_per_cluster, const char* label) {
    VolumeGeometry g;
    // total_sectors counts the volume's own sectors. Fields not set here keep the defaults of
    // VolumeGeometry, and callers adjust the result where a sample differs.
    g.total_sectors = total_sectors;
    g.sectors_per_cluster = sectors_per_cluster;
    g.media = 0xF8;
    g.root_entries = 512;
    g.sectors_per_track = 63;
    g.heads = 16;
    g.drive_number = 0x80;
    g.label = label;
    return g;
}

std::vector<uint8_t> make_fat16_2k() {
    VolumeGeometry g = hard_disk(40000, 4, "FAT16 2K");
    g.reserved_sectors = 4;
    return clean_volume(g, "FAT16, 2 KB clusters, 20 MB").image();
}

std::vector<uint8_t> make_fat16_max() {
    // 1 reserved + 2 x 256 FAT + 32 root sectors + 65,524 clusters of one sector.
    VolumeGeometry g = hard_disk(1 + 2 * 256 + 32 + 65524, 1, "FAT16 MAX");
    VolumeBuilder v = clean_volume(g, "FAT16 with 65,524 clusters, the most FAT16 can number");
    // Data clusters are numbered from 2, so the last number is the count plus 1: 65,525 for 65,524
    // clusters.
    const uint32_t last = static_cast<uint32_t>(v.layout().clusters + 1);
    add_placed_file(v, v.root(), "LAST.BIN", {last}, patterned(512, 0x50));
    return v.image();
}

std::vector<uint8_t> make_one_fat() {
    VolumeGeometry g = hard_disk(32768, 4, "ONE FAT");
    g.fat_count = 1;
    return clean_volume(g, "FAT16 with a single FAT copy").image();
}

std::vector<uint8_t> make_sector_4096() {
    VolumeGeometry g = hard_disk(16384, 1, "SECTOR 4K");
    g.bytes_per_sector = 4096;
    return clean_volume(g, "FAT16 on 4096-byte sectors, 64 MB").image();
}

// FAT32 on 512-byte clusters: 32 reserved sectors, two FATs of 523 sectors and 66,922
// clusters, a little above the 65,525 that FAT32 needs (34 MB).
VolumeGeometry fat32_disk(const char* label) {
    // FAT32 keeps its root directory in ordinary clusters, so the fixed root area that hard_disk
    // sets up is reduced to nothing.
    VolumeGeometry g = hard_disk(68000, 1, label);
    g.fat32 = true;
    g.root_entries = 0;
    g.reserved_sectors = 32;
    return g;
}

std::vector<uint8_t> make_fat32() {
    VolumeBuilder v = clean_volume(fat32_disk("FAT32"), "FAT32, 512-byte clusters, 34 MB");
    // A file in clusters above 65535, so that the high word of its start cluster counts.
    const uint32_t last = static_cast<uint32_t>(v.layout().clusters + 1);
    // With 66,922 clusters these are 66922 and 66923. The start cluster splits into a high word of
    // 1 and a low word of 1386, so a reader that ignores the high word lands in cluster 1386.
    add_placed_file(v, v.root(), "HIGH.BIN", {last - 1, last}, patterned(1000, 0x60));
    return v.image();
}

std::vector<uint8_t> make_fat32_damaged() {
    VolumeBuilder v = clean_volume(fat32_disk("FAT32 DAMAG"), "FAT32 with a lost chain, a cross-link and a deleted file");
    const DirRef root = v.root();
    // A deleted file whose clusters, above 65535, are still free: its entry keeps the high word.
    add_deleted_file(v, root, "DELETED.TXT", run(66000, 3), lines("Deleted", 1536));
    // A lost chain above 65535: linked and full of data, but no entry names it.
    v.link_chain(run(66100, 4));
    v.write_clusters(run(66100, 4), lines("Lost chain", 2048));
    // Two files that share their tail: CROSS2.TXT runs 66210, 66211 and then into CROSS1.TXT.
    add_placed_file(v, root, "CROSS1.TXT", run(66200, 3), lines("Cross one", 1536));
    v.link_chain({66210, 66211});
    // Bends the end of the second chain into the first, as in the demo; the entry below then
    // claims 2,048 bytes for 66210, 66211, 66201 and 66202.
    v.set_fat(66211, 66201);
    v.write_clusters({66210, 66211}, lines("Cross two", 1024));
    v.add_entry(root, "CROSS2.TXT", ATTR_ARCHIVE, DATE, TIME, 66210, 2048);
    return v.image();
}

constexpr uint32_t FIRST_PARTITION_LBA = 2048;
constexpr uint32_t FIRST_PARTITION_SECTORS = 32768;
constexpr uint32_t SECOND_PARTITION_SECTORS = 4096;

std::vector<uint8_t> make_mbr_disk() {
    // hidden_sectors must equal the sector at which build_disk places the volume, here 2048, since
    // it tells the volume where it starts on the disk.
    VolumeGeometry first = hard_disk(FIRST_PARTITION_SECTORS, 2, "PART ONE");
    first.hidden_sectors = FIRST_PARTITION_LBA;
    // 4,096 sectors at two per cluster stay below 4,085 clusters, which makes this volume FAT12
    // and calls for partition type 01h instead of 06h. It starts right behind the first, at sector
    // 34816.
    VolumeGeometry second = hard_disk(SECOND_PARTITION_SECTORS, 2, "PART TWO");
    second.hidden_sectors = FIRST_PARTITION_LBA + FIRST_PARTITION_SECTORS;
    const std::vector<uint8_t> one = clean_volume(first, "Partition 1 of 2: FAT16, 16 MB").image();
    const std::vector<uint8_t> two = clean_volume(second, "Partition 2 of 2: FAT12, 2 MB").image();
    return build_disk(second.hidden_sectors + SECOND_PARTITION_SECTORS,
                      {{0x06, FIRST_PARTITION_LBA, one}, {0x01, second.hidden_sectors, two}});
}

// A PC-98 hard disk of 8 heads and 17 sectors of 512 bytes, 100 cylinders, as PC-98 emulators
// make them: a FAT16 partition from cylinder 1 to the end.
const DiskGeometry PC98_DISK{512, 17, 8, 100};
constexpr uint8_t PC98_ACTIVE_FAT16 = 0xA1;

std::vector<uint8_t> pc98_hard_disk(const char* label, const std::string& description) {
    const uint32_t cylinder_sectors = PC98_DISK.sectors_per_track * PC98_DISK.heads;
    // Cylinder 0 is left to the loader and the partition table, so the volume gets 99 cylinders of
    // 136 sectors, 13,464 in all. The track layout from hard_disk is then replaced by that of this
    // disk.
    VolumeGeometry g = hard_disk((PC98_DISK.cylinders - 1) * cylinder_sectors, 2, label);
    g.sectors_per_track = static_cast<uint16_t>(PC98_DISK.sectors_per_track);
    g.heads = static_cast<uint16_t>(PC98_DISK.heads);
    g.hidden_sectors = cylinder_sectors;
    return build_pc98_disk(PC98_DISK, PC98_ACTIVE_FAT16, clean_volume(g, description).image());
}

std::vector<uint8_t> make_pc98_hdi() {
    return wrap_pc98_header(pc98_hard_disk("PC98 HDI", "FAT16 partition of a PC-98 hard disk in an .hdi image"), PC98_DISK);
}

std::vector<uint8_t> make_pc98_nhd() {
    return wrap_nhd(pc98_hard_disk("PC98 NHD", "FAT16 partition of a PC-98 hard disk in an .nhd image"), PC98_DISK,
                    "TAVI sample disk");
}

// A PC-98 2HD diskette: 77 cylinders of 2 x 8 sectors of 1024 bytes, 1.23 MB.
std::vector<uint8_t> make_pc98_fdi() {
    // 77 x 2 x 8 is 1,232 sectors, the total set below. The two must agree, or wrap_pc98_header
    // throws.
    const DiskGeometry diskette{1024, 8, 2, 77};
    VolumeGeometry g;
    g.bytes_per_sector = 1024;
    g.total_sectors = 1232;
    g.root_entries = 192;
    g.media = 0xFE;
    g.sectors_per_track = 8;
    g.heads = 2;
    g.label = "PC98 FDI";
    return wrap_pc98_header(clean_volume(g, "FAT12 PC-98 2HD diskette in an .fdi image").image(), diskette);
}

// A 16 MB hard disk as PC emulators keep it: a master boot record and one FAT16 partition.
std::vector<uint8_t> make_vhd_fixed() {
    // The volume gets what is left of the 32,768 sectors behind the first 2,048, which is 30,720.
    VolumeGeometry g = hard_disk(FIRST_PARTITION_SECTORS - FIRST_PARTITION_LBA, 2, "VHD DISK");
    g.hidden_sectors = FIRST_PARTITION_LBA;
    const std::vector<uint8_t> volume = clean_volume(g, "FAT16 partition of a hard disk in a fixed .vhd image").image();
    return wrap_fixed_vhd(build_disk(FIRST_PARTITION_SECTORS, {{0x06, FIRST_PARTITION_LBA, volume}}));
}

}  // namespace

const std::vector<Sample>& catalog() {
    // Built once, at the first call, and kept until the program ends, so references and pointers
    // to samples stay valid. Only function pointers are stored; an image is made when its make is
    // called.
    static const std::vector<Sample> samples = {
        {"demo", "1.44 MB FAT12 diskette with every feature and every kind of damage (see its README.TXT)", make_demo},
        {"fat16-2k", "clean FAT16 volume, 2 KB clusters, 20 MB", make_fat16_2k},
        {"fat16-max", "clean FAT16 volume with 65,524 clusters (33 MB), a file in the last cluster", make_fat16_max},
        {"one-fat", "clean FAT16 volume with one FAT copy, 16 MB", make_one_fat},
        {"sector-4096", "clean FAT16 volume on 4096-byte sectors, 64 MB", make_sector_4096},
        {"mbr-disk", "whole-disk image: MBR, FAT16 partition at sector 2048, FAT12 partition after it", make_mbr_disk},
        {"pc98-hdi", "PC-98 hard disk in an .hdi image: 4096-byte header, FAT16 volume at byte 73728", make_pc98_hdi},
        {"pc98-nhd", "PC-98 hard disk in an .nhd image: 512-byte header, FAT16 volume at byte 70144", make_pc98_nhd},
        {"pc98-fdi", "PC-98 2HD diskette in an .fdi image: 4096-byte header, FAT12 on 1024-byte sectors", make_pc98_fdi},
        {"vhd-fixed", "16 MB hard disk in a fixed .vhd image: MBR, FAT16 volume at byte 1048576", make_vhd_fixed},
        {"fat32", "clean FAT32 volume, 512-byte clusters, 34 MB, a file above cluster 65535", make_fat32},
        {"fat32-damaged", "FAT32 volume with a lost chain, a cross-link and a deleted file above cluster 65535",
         make_fat32_damaged},
    };
    return samples;
}

const Sample* find_sample(const std::string& name) {
    // Names must match exactly, including case. The result points into the catalog's own list, so
    // the caller must not free it, and is null for an unknown name.
    for (const Sample& s : catalog())
        if (name == s.name) return &s;
    return nullptr;
}

}  // namespace samples
