// File transfer runs end to end: 1,000,000 records of a 10-field host file
// received into a text file and into a BASIC sequential (CSV) file, and the
// same files sent back into a member, through the request engine and
// hostsim's transfer function over SQLite (statement, templates, per-record
// requests, host and PC forms, the PC file writers and readers, the PC file
// on the DOS drive). Beside them: the raw SQLite read of the same rows,
// each column taken as text, and their raw insert (what a send costs the
// database alone). bytes_per_second counts host record bytes.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "statements.h"
#include "ten_field_host.h"

namespace {

constexpr size_t kRecords = 1000000;
const char kLib[] = "BENCH";
const char kFile[] = "TEN";

int g_boxes = 0;
std::string g_last;
int CountBox(ft::MsgOwner, ft::MsgIcon, ft::MsgButtons, const std::string& text) {
  ++g_boxes;
  g_last = text;
  return 1;
}

struct World {
  std::string dir, db;
  size_t hostLength = 0;
  bool ok = false;
};

World& world() {
  static World w = [] {
    World x;
    char tmpl[] = "/tmp/ftbenchXXXXXX";
    if (!mkdtemp(tmpl)) return x;
    x.dir = tmpl;
    setenv("NB400_WINDIR", x.dir.c_str(), 1);
    std::filesystem::create_directories(x.dir + "/c");
    x.db = x.dir + "/host.db";
    HsFtConfig cfg;
    cfg.db_path = x.db;
    cfg.call_back = false;
    if (!hsft_open(cfg)) return x;
    std::vector<HsFtField> fields = TenFields();
    if (!hsft_create_file(kLib, kFile, false, fields) || !hsft_create_member(kLib, kFile, kFile) ||
        !hsft_create_member(kLib, kFile, "BACK") || !hsft_insert_many(kLib, kFile, kFile, kRecords, TenFieldRow))
      return x;
    auto made = hsft_fields(kLib, kFile);
    for (const auto& f : *made) x.hostLength += static_cast<size_t>(f.length);
    ft::set_transfer_library({EHNTF_STF, RTRAPPC_ISROUTERLOADED, RTRAPPC_QUERYSYSTEMS});
    UseBatchEngine(CountBox);
    x.ok = true;
    return x;
  }();
  return w;
}

void Count(benchmark::State& state) {
  const World& w = world();
  CountRecords(state, kRecords, w.hostLength);
}

void BM_SqliteReadRows(benchmark::State& state) {
  World& w = world();
  if (!w.ok) return state.SkipWithError("no host");
  sqlite3* db = nullptr;
  sqlite3_open_v2(w.db.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  std::string sql = "SELECT * FROM \"" + hsft_member_table(kLib, kFile, kFile) + "\"";
  size_t bytes = 0;
  for (auto _ : state) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
    size_t rows = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
      for (int c = 0; c < 10; ++c) bytes += static_cast<size_t>(sqlite3_column_bytes(s, c)) + (sqlite3_column_text(s, c) != nullptr);
      ++rows;
    }
    sqlite3_finalize(s);
    if (rows != kRecords) state.SkipWithError("rows missing");
  }
  benchmark::DoNotOptimize(bytes);
  sqlite3_close(db);
  Count(state);
}

// What a send costs the database alone: the same rows inserted with bound
// text values in one transaction, into a table of its own.
void BM_SqliteInsertRows(benchmark::State& state) {
  World& w = world();
  if (!w.ok) return state.SkipWithError("no host");
  sqlite3* db = nullptr;
  sqlite3_open_v2(w.db.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  sqlite3_exec(db,
               "CREATE TABLE IF NOT EXISTS raw(c0 TEXT, c1 TEXT, c2 NUMERIC, c3 NUMERIC, c4 NUMERIC,"
               " c5 NUMERIC, c6 NUMERIC, c7 TEXT, c8 TEXT, c9 NUMERIC)",
               nullptr, nullptr, nullptr);
  std::vector<std::string> v(10);
  for (auto _ : state) {
    sqlite3_exec(db, "BEGIN; DELETE FROM raw", nullptr, nullptr, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO raw VALUES (?,?,?,?,?,?,?,?,?,?)", -1, &s, nullptr);
    for (size_t i = 0; i < kRecords; ++i) {
      TenFieldRow(i, v);
      sqlite3_reset(s);
      for (int c = 0; c < 10; ++c)
        sqlite3_bind_text(s, c + 1, v[static_cast<size_t>(c)].data(),
                          static_cast<int>(v[static_cast<size_t>(c)].size()), SQLITE_TRANSIENT);
      sqlite3_step(s);
    }
    sqlite3_finalize(s);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  sqlite3_exec(db, "DROP TABLE raw", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  Count(state);
}

void Receive(benchmark::State& state, int type, const char* name) {
  World& w = world();
  if (!w.ok) return state.SkipWithError("no host");
  ft::program().SendDirection = false;
  ft::TransferProfile& p = ft::program().profile;
  p.AS4FILENAME = std::string(kLib) + "/" + kFile;
  p.PCFILENAME = std::string("C:\\") + name;
  p.PCFILETYPE = static_cast<int16_t>(type);
  p.PCFILEKIND = 1;
  p.PCCRTFDF = 1;
  for (auto _ : state) {
    if (ft::RunReceiveTransfer({p.AS4FILENAME, p.PCFILENAME}) != 1) {
      state.SkipWithError(("receive failed: " + g_last).c_str());
      break;
    }
  }
  Count(state);
  state.counters["pc_file_bytes"] =
      static_cast<double>(std::filesystem::file_size(w.dir + "/c/" + name));
}

void Send(benchmark::State& state, int type, const char* name) {
  World& w = world();
  if (!w.ok) return state.SkipWithError("no host");
  if (!std::filesystem::exists(w.dir + "/c/" + name)) return state.SkipWithError("receive first");
  ft::program().SendDirection = true;
  ft::TransferProfile& p = ft::program().profile;
  p.AS4FILENAME = std::string(kLib) + "/" + kFile + "(BACK)";
  p.PCFILENAME = std::string("C:\\") + name;
  p.PCFILETYPE = static_cast<int16_t>(type);
  p.AS4OBJ = 2;
  for (auto _ : state) {
    if (ft::RunSendTransfer({p.AS4FILENAME, p.PCFILENAME}) != 1) {
      state.SkipWithError(("send failed: " + g_last).c_str());
      break;
    }
  }
  if (hsft_rows(kLib, kFile, "BACK").size() != kRecords) state.SkipWithError("rows missing after send");
  Count(state);
}

void BM_ReceiveText(benchmark::State& s) { Receive(s, ft::kPcText, "TENT.TXT"); }
void BM_ReceiveCsv(benchmark::State& s) { Receive(s, ft::kPcCsv, "TENC.CSV"); }
void BM_SendText(benchmark::State& s) { Send(s, ft::kPcText, "TENT.TXT"); }
void BM_SendCsv(benchmark::State& s) { Send(s, ft::kPcCsv, "TENC.CSV"); }

}  // namespace

BENCHMARK(BM_SqliteReadRows)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_SqliteInsertRows)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ReceiveText)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ReceiveCsv)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_SendText)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SendCsv)->Unit(benchmark::kMillisecond)->Iterations(1);
