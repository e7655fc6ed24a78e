// DOS find first/next and free disk space.
//
// A search takes a sorted snapshot of the matching entries when it starts;
// find_t.reserved names the search (a signature and its number) so that
// find-next continues it. Searches that are never finished are dropped
// oldest first when the table is full. Only entries whose names are DOS
// 8.3 names in the OEM code page are seen, in upper case, as DOS shows them.
#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "kernel/dospath.h"
#include "kernel/file_internal.h"
#include "win/file.h"

namespace nbwin::file {

namespace {

// Answers DOS directory searches and free-space queries from the host's file system. Find-first
// resolves the directory part, compares entries with the pattern in a fixed 11-byte form, sorts
// them and stores the list in a shared table of searches. The caller's record carries only the
// search's id, which find-next uses to reach the stored list and step through it. The table is
// guarded by one mutex, taken after the directory has been read.
struct Entry {
  std::string name;
  uint8_t attr = 0;
  uint16_t date = 0, time = 0;
  long size = 0;
};

struct Search {
  uint32_t id = 0;  // 0: free
  std::vector<Entry> entries;
  // Index of the entry the next find-next returns.
  size_t next = 0;
};

constexpr size_t kSearches = 32;

// next_id is never 0, since 0 marks a free slot.
struct FindState {
  std::mutex mu;
  std::array<Search, kSearches> slots;
  uint32_t next_id = 1;
};

FindState& find_state() {
  static FindState s;
  return s;
}

// A name or pattern as the 11 bytes of a DOS directory entry: name padded
// to 8, extension to 3; "*" fills the rest of its part with "?".
bool fcb_form(std::string_view s, bool pattern, std::array<char, 11>& out) {
  out.fill(' ');
  if (s == "." || s == "..") {
    for (size_t i = 0; i < s.size(); ++i) out[i] = '.';
    return true;
  }
  size_t dot = s.find('.');
  std::string_view base = s.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : s.substr(dot + 1);
  if (!pattern) {
    if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
    if (ext.find('.') != std::string_view::npos) return false;
  }
  auto fill = [&](std::string_view part, size_t at, size_t width) {
    for (size_t i = 0; i < part.size() && i < width; ++i) {
      char c = part[i];
      if (pattern && c == '*') {
        for (size_t k = i; k < width; ++k) out[at + k] = '?';
        return true;
      }
      if (pattern && c == '?') {
        out[at + i] = '?';
        continue;
      }
      if (c == ' ' || c == '.' || !dos::internal::valid_name_char(static_cast<unsigned char>(c)))
        return false;
      out[at + i] = c;
    }
    return true;
  };
  std::string ub = upper_oem(base), ue = upper_oem(ext);
  return fill(ub, 0, 8) && fill(ue, 8, 3);
}

// A "?" also matches the blank padding, so "A?.TXT" finds A.TXT as well as AB.TXT.
bool matches(const std::array<char, 11>& pat, const std::array<char, 11>& name) {
  for (size_t i = 0; i < 11; ++i)
    if (pat[i] != '?' && pat[i] != name[i]) return false;
  return true;
}

// Directories report size 0. Read-only is taken from the owner's write bit; hidden and system are
// never set.
Entry make_entry(const std::string& name, const struct stat& st) {
  Entry e;
  e.name = name;
  if (S_ISDIR(st.st_mode)) {
    e.attr = _A_SUBDIR;
  } else {
    e.attr = _A_ARCH;
    e.size = static_cast<long>(st.st_size);
  }
  if (!(st.st_mode & S_IWUSR)) e.attr |= _A_RDONLY;
  dos_date_time(st.st_mtime, e.date, e.time);
  return e;
}

void fill_info(const Entry& e, uint32_t id, struct find_t* info) {
  std::memset(info->reserved, 0, sizeof info->reserved);
  info->reserved[0] = 'N';
  info->reserved[1] = 'B';
  // The id is stored low byte first after the two signature bytes: 0x0102 is kept as 02 01 00 00.
  // _dos_findnext rebuilds it in the same order.
  for (int i = 0; i < 4; ++i) info->reserved[2 + i] = static_cast<char>((id >> (8 * i)) & 0xFF);
  info->attrib = static_cast<char>(e.attr);
  info->wr_time = e.time;
  info->wr_date = e.date;
  info->size = e.size;
  size_t n = std::min(e.name.size(), sizeof info->name - 1);
  std::memcpy(info->name, e.name.data(), n);
  info->name[n] = '\0';
}

}  // namespace

}  // namespace nbwin::file

using namespace nbwin;
using namespace nbwin::file;

extern "C" {

unsigned _dos_findfirst(const char* path, unsigned attrib, struct find_t* info) {
  if (!path || !info) return dos::kErrFileNotFound;
  std::string_view p = path;
  size_t cut = p.find_last_of("\\/:");
  // The added "." makes the directory part valid on its own: "C:\DOC\*.TXT" gives "C:\DOC\." and
  // "*.TXT", "C:*.*" gives "C:.", and a bare pattern gives ".".
  std::string dir = std::string(cut == std::string_view::npos ? "" : p.substr(0, cut + 1)) + ".";
  std::string_view pattern = cut == std::string_view::npos ? p : p.substr(cut + 1);
  std::array<char, 11> pat;
  if (pattern.empty() || !fcb_form(pattern, true, pat)) return dos::kErrFileNotFound;
  char drive;
  std::vector<std::string> comps;
  std::string host;
  // Error 2 becomes 3, because what is missing here is the directory and not a file.
  if (int e = dos::internal::parse(dir, drive, comps)) return e == 2 ? 3 : e;
  if (int e = dos::internal::resolve(drive, comps, host)) return e == 2 ? 3 : e;
  struct stat dst {};
  if (::stat(host.c_str(), &dst) != 0 || !S_ISDIR(dst.st_mode)) return dos::kErrPathNotFound;
  if (attrib == _A_VOLID) return dos::kErrFileNotFound;  // drives have no labels

  // Only these three attributes filter the result. With attrib 0 directories are left out, while
  // read-only and archive files are still returned.
  const unsigned wanted = attrib & (_A_HIDDEN | _A_SYSTEM | _A_SUBDIR);
  std::vector<Entry> found;
  // "." and ".." head every directory but a root.
  if (!comps.empty() && (wanted & _A_SUBDIR)) {
    for (const char* dots : {".", ".."}) {
      std::array<char, 11> n;
      fcb_form(dots, false, n);
      if (matches(pat, n)) found.push_back(make_entry(dots, dst));
    }
  }
  // C:\WINDOWS is laid over C:, so its root shows it; the Windows directory
  // itself does not show the drive folders that lie in it (c/ is C:\).
  const bool c_root = drive == 'C' && comps.empty();
  const bool windows_dir = drive == 'C' && comps.size() == 1 &&
                           dos::internal::fold_utf8(comps[0]) == dos::internal::fold_utf8("WINDOWS");
  std::vector<std::string> drive_roots;
  if (windows_dir) {
    for (char l = 'A'; l <= 'Z'; ++l) {
      std::string r;
      if (dos::drive_root(l, r)) drive_roots.push_back(r);
    }
  }
  std::vector<Entry> files;
  // Set when the host directory itself supplies a WINDOWS entry, so that the overlay below does
  // not list it twice.
  bool real_windows = false;
  if (DIR* d = ::opendir(host.c_str())) {
    while (dirent* de = ::readdir(d)) {
      std::string_view hn = de->d_name;
      if (hn == "." || hn == "..") continue;
      std::string oem;
      // A name that cannot be written in the OEM code page is passed over, as is one that is not
      // 8.3.
      if (!dos::internal::utf8_to_oem(hn, oem)) continue;
      std::array<char, 11> n;
      if (!fcb_form(oem, false, n) || !matches(pat, n)) continue;
      std::string full = host + "/" + std::string(hn);
      if (std::find(drive_roots.begin(), drive_roots.end(), full) != drive_roots.end()) continue;
      struct stat st {};
      // stat follows symbolic links, so a link shows as its target and a dangling one is left out.
      if (::stat(full.c_str(), &st) != 0) continue;
      if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) continue;
      Entry e = make_entry(upper_oem(oem), st);
      // An entry is dropped if it has one of the three attributes that the caller did not ask for.
      if ((e.attr & (_A_HIDDEN | _A_SYSTEM | _A_SUBDIR)) & ~wanted) continue;
      real_windows = real_windows || e.name == "WINDOWS";
      files.push_back(std::move(e));
    }
    ::closedir(d);
  }
  if (c_root && !real_windows && (wanted & _A_SUBDIR)) {
    std::array<char, 11> n;
    fcb_form("WINDOWS", false, n);
    struct stat wst {};
    std::string wroot;
    if (matches(pat, n) && dos::internal::resolve('C', {"WINDOWS"}, wroot) == 0 &&
        ::stat(wroot.c_str(), &wst) == 0)
      files.push_back(make_entry("WINDOWS", wst));
  }
  std::sort(files.begin(), files.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });
  // The dot entries are already in found, so they stay ahead of the sorted names.
  for (auto& e : files) found.push_back(std::move(e));
  if (found.empty()) return dos::kErrFileNotFound;

  FindState& s = find_state();
  std::lock_guard lock(s.mu);
  // A free slot is taken first; otherwise the one with the smallest id is reused. The search that
  // loses its slot gets kErrNoMoreFiles on its next call, as its id is no longer in the table.
  Search* slot = &s.slots[0];
  for (auto& sl : s.slots) {
    if (sl.id == 0) {
      slot = &sl;
      break;
    }
    if (sl.id < slot->id) slot = &sl;
  }
  slot->id = s.next_id++;
  if (s.next_id == 0) s.next_id = 1;
  slot->entries = std::move(found);
  // Entry 0 is returned by this call, so find-next continues at 1. The check for an empty list
  // above guarantees that entry 0 exists.
  slot->next = 1;
  fill_info(slot->entries[0], slot->id, info);
  return 0;
}

unsigned _dos_findnext(struct find_t* info) {
  if (!info || info->reserved[0] != 'N' || info->reserved[1] != 'B') return dos::kErrNoMoreFiles;
  uint32_t id = 0;
  // The cast to uint8_t keeps a byte of 0x80 or more from being sign-extended over the higher
  // bytes.
  for (int i = 0; i < 4; ++i) id |= uint32_t(static_cast<uint8_t>(info->reserved[2 + i])) << (8 * i);
  FindState& s = find_state();
  std::lock_guard lock(s.mu);
  for (auto& sl : s.slots) {
    // Free slots have id 0, so a record with id 0 must not match one.
    if (sl.id != id || id == 0) continue;
    if (sl.next >= sl.entries.size()) {
      // Reaching the end frees the slot and its list; calling again gives the same result, because
      // the id is gone.
      sl = Search{};
      return dos::kErrNoMoreFiles;
    }
    fill_info(sl.entries[sl.next++], id, info);
    return 0;
  }
  return dos::kErrNoMoreFiles;
}

unsigned _dos_getdiskfree(unsigned drive, struct diskfree_t* info) {
  if (!info) return dos::kErrInvalidDrive;
  // Drive 0 is the current one, 1 is A and 3 is C.
  char letter = drive == 0 ? dos::current_drive() : static_cast<char>('A' + drive - 1);
  std::string root;
  if (drive > 26 || !dos::drive_root(letter, root)) return dos::kErrInvalidDrive;
  struct statvfs vfs {};
  if (::statvfs(root.c_str(), &vfs) != 0) return dos::kErrInvalidDrive;
  // 32 KB clusters and at most 65535 of them, as DOS reports a large disk.
  constexpr unsigned long long kCluster = 64ull * 512;
  auto clusters = [&](unsigned long long blocks) {
    // With 4096-byte blocks, 100000 blocks make 12500 clusters. 2621440 blocks (10 GB) would make
    // 327680 and are reported as 65535, about 2 GB.
    unsigned long long n = blocks * vfs.f_frsize / kCluster;
    return static_cast<unsigned>(std::min<unsigned long long>(n, 65535));
  };
  info->bytes_per_sector = 512;
  info->sectors_per_cluster = 64;
  info->total_clusters = clusters(vfs.f_blocks);
  // f_bavail counts the blocks open to ordinary users, leaving out those the file system reserves.
  info->avail_clusters = clusters(vfs.f_bavail);
  return 0;
}

}  // extern "C"
