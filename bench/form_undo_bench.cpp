// Undo and redo of form edits on the 500-entity form of the drag bench in a designer's session,
// against SQLite and cairo doing the same with flat records; what it measures and its aims:
// kUsage below.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/design_form_bench.h"
#include "bench/designer_bench_engine.h"
#include "bench/form_bench_engine.h"
#include "components/design/design_forms.h"
#include "data/data_starter_config.h"
#include "designer/designer_module.h"
#include "designer/formdesign/decor_entities.h"
#include "designer/formdesign/form_undo_plugin.h"
#include "foundation/text/md5.h"
#include "platform/codepage.h"
#include "platform/gui/screen.h"
#include "runtime/omui/entity_display.h"
#include "ui/controls/panel.h"

namespace {

using namespace kr;
using namespace kr::bench;
using TRect = plat::TRect;
using plat::TSize;
using Clock = std::chrono::steady_clock;

constexpr char kUsage[] = R"(Usage: form_undo_bench [--help] [--edits N]

The form of the drag bench (500 entities: labels, panels, shapes and text fields in turn, 25 to
a row, on an object form's window of 1280 x 800) in a designer's local session on the headless
back end, in design mode. Each edit changes one entity (in turn a move by the design grid, a
background colour, a label's text) and takes the snapshot the timer takes; then every edit is
undone and redone, one step each, with the frame drawn (the screen composed); then the timer's
tick on the unchanged form.

The peer: the same 500 entities as flat records (kind, bounds, colour, text) serialised into one
blob, hashed with MD5 and written as one row of an SQLite table per snapshot; an undo or redo
reads the blob back, rebuilds the records and draws the whole frame with cairo and pango; the
unchanged tick serialises and hashes and writes nothing.

Options:
  -h, --help        print this text and exit
  --edits N         edits, undos and redos (default 100)

Environment:
  KR_BENCH_DIR      where the data folder is made (default: the temporary folder)

Aims:
  a snapshot within 3x the peer's;
  an unchanged tick within 2x the peer's, and the undo file unchanged by it;
  an undo or redo step with its frame within 3x the peer's.
)";

// Fixed count of unchanged ticks, independent of --edits.
constexpr int kTicks = 20;

double Ms(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}
void Check(bool ok, const std::string& what) { bench::FormBenchCheck(ok, what); }

// A data folder for the run with the undo file inside it, a class with a name attribute and one
// object, its object form in the designers' store, and a designer's local session.
class TEngine : public bench::TDesignerBenchEngine {
 public:
  TEngine()
      : TDesignerBenchEngine(
            "form_undo_bench",
            [](const std::string& root) {
              // The undo file lies under the run's own root, so the snapshots of one run stay in
              // its data folder.
              return test::DataStarterConfigText(root, "[Common]\nUndoFile=" + root +
                                                           "/scenarioundo.stg\n");
            },
            TSize{kScreenW, kScreenH}, DesignerModule()) {
    Data.Make(0);
    StartDesignerSession();
  }

  TDesignForm* OpenCard() { return Data.Open(*Session()); }

  bench::TDesignFormCard Data;
};

// The peer's flat record of one entity.
struct TFlatRecord {
  // These six numbers and the text are all the peer stores of an entity. A field added here must
  // also go into Serialise and Rebuild, in the same place in both.
  std::int32_t Kind = 0, Left = 0, Top = 0, Width = 0, Height = 0, Color = 0;
  std::string Text;
};

// Layout: the record count, then for each record six 32-bit numbers, the text length in bytes and
// the text itself without a terminator. A record with a 5-byte text takes 6 * 4 + 4 + 5 = 33
// bytes, and an empty list gives a blob of 4 bytes.
std::string Serialise(const std::vector<TFlatRecord>& records) {
  std::string blob;
  // Copies the number in the machine's own byte order, which is enough because the same process
  // reads it back.
  const auto put = [&blob](std::int32_t v) { blob.append(reinterpret_cast<const char*>(&v), 4); };
  put(static_cast<std::int32_t>(records.size()));
  for (const TFlatRecord& r : records) {
    for (std::int32_t v : {r.Kind, r.Left, r.Top, r.Width, r.Height, r.Color}) put(v);
    put(static_cast<std::int32_t>(r.Text.size()));
    blob += r.Text;
  }
  return blob;
}

// Walks the blob with one moving pointer, so the order of the reads must match the order of the
// writes in Serialise.
std::vector<TFlatRecord> Rebuild(const void* data, std::size_t size) {
  std::vector<TFlatRecord> records;
  const char* p = static_cast<const char*>(data);
  const char* end = p + size;
  const auto get = [&p, end]() {
    std::int32_t v = 0;
    // A number that does not fit in what is left reads as 0. The pointer still moves on, which
    // ends the record loop.
    if (p + 4 <= end) std::memcpy(&v, p, 4);
    p += 4;
    return v;
  };
  const std::int32_t count = get();
  for (std::int32_t i = 0; i < count && p < end; ++i) {
    TFlatRecord r;
    r.Kind = get();
    r.Left = get();
    r.Top = get();
    r.Width = get();
    r.Height = get();
    r.Color = get();
    const std::int32_t length = get();
    // A text longer than the rest of the blob is left empty. A negative length counts as 0, so the
    // pointer never moves backwards.
    if (length > 0 && p + length <= end) r.Text.assign(p, static_cast<std::size_t>(length));
    p += std::max(0, length);
    records.push_back(std::move(r));
  }
  return records;
}

// SQLite with one row per snapshot; the flat records of the live form.
class TPeerStore {
 public:
  explicit TPeerStore(const std::string& file) {
    Check(sqlite3_open(file.c_str(), &FDb) == SQLITE_OK, "sqlite open");
    // With no rollback journal and no waiting for the disk, the peer's time is mostly that of its
    // own work, not of durable writes.
    sqlite3_exec(FDb, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
                      "CREATE TABLE snaps(id INTEGER PRIMARY KEY, digest BLOB, body BLOB)",
                 nullptr, nullptr, nullptr);
    // Both statements are prepared once here, so parsing SQL is not part of a measured step.
    sqlite3_prepare_v2(FDb, "INSERT OR REPLACE INTO snaps VALUES(?, ?, ?)", -1, &FInsert, nullptr);
    sqlite3_prepare_v2(FDb, "SELECT body FROM snaps WHERE id = ?", -1, &FSelect, nullptr);
  }
  ~TPeerStore() {
    // Statements go before the connection: sqlite3_close refuses to close one that still has
    // unfinalized statements.
    sqlite3_finalize(FInsert);
    sqlite3_finalize(FSelect);
    sqlite3_close(FDb);
  }
  // Serialise and hash; written only when the digest differs from the last one.
  bool Snapshot(int id, const std::vector<TFlatRecord>& records) {
    const std::string blob = Serialise(records);
    TMD5Digest digest{};
    MD5OfBuffer(blob.data(), blob.size(), digest);
    // Only the last digest is compared, so going back to an older state would write a new row. A
    // skipped call leaves no row under the given id, and a later Read of that id would fail its
    // check.
    if (FHasLast && SameDigest(digest, FLast)) return false;
    FLast = digest;
    FHasLast = true;
    sqlite3_bind_int(FInsert, 1, id);
    sqlite3_bind_blob(FInsert, 2, digest.data(), 16, SQLITE_TRANSIENT);
    sqlite3_bind_blob(FInsert, 3, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
    Check(sqlite3_step(FInsert) == SQLITE_DONE, "sqlite insert");
    // A statement that has been stepped must be reset before new values can be bound to it for the
    // next snapshot.
    sqlite3_reset(FInsert);
    return true;
  }
  std::vector<TFlatRecord> Read(int id) {
    sqlite3_bind_int(FSelect, 1, id);
    Check(sqlite3_step(FSelect) == SQLITE_ROW, "sqlite select");
    // The records are copied out before the reset below, since the column's memory belongs to the
    // statement and is valid only until then.
    std::vector<TFlatRecord> records =
        Rebuild(sqlite3_column_blob(FSelect, 0),
                static_cast<std::size_t>(sqlite3_column_bytes(FSelect, 0)));
    sqlite3_reset(FSelect);
    return records;
  }

 private:
  sqlite3* FDb = nullptr;
  sqlite3_stmt* FInsert = nullptr;
  sqlite3_stmt* FSelect = nullptr;
  TMD5Digest FLast{};
  // Until this is set FLast holds no real digest, so the first snapshot is written without a
  // comparison.
  bool FHasLast = false;
};

// The three lists run in parallel, one entry per step. The aims use the median of the ratios of
// single steps, not the ratio of the two medians.
struct TFigures {
  std::vector<double> Form, Peer, Ratio;
  void Add(double form, double peer) {
    Form.push_back(form);
    Peer.push_back(peer);
    // The floor of 1e-6 ms prevents a division by zero when the peer's time is below the clock's
    // resolution. With 1.5 ms against 0.5 ms the ratio is 3.
    Ratio.push_back(form / std::max(peer, 1e-6));
  }
};

void PrintFigures(const char* name, const TFigures& f) {
  std::printf("  %-9s form %s ms, peer %s ms, ratio %s\n", name,
              FormatFigures(Summarize(f.Form), 3).c_str(),
              FormatFigures(Summarize(f.Peer), 3).c_str(),
              FormatFigures(Summarize(f.Ratio), 2).c_str());
}

// Gives 0 for a file that cannot be read as well as for an empty one.
std::uintmax_t FileBytes(const std::string& name) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(plat::AnsiToUtf8(name), error);
  return error ? 0 : size;
}

}  // namespace

int main(int argc, char** argv) {
  using TRect = kr::plat::TRect;
  kr::bench::AnswerHelp(argc, argv, kUsage);
  int edits = 100;
  for (int i = 1; i < argc; ++i) {
    // A trailing --edits without its value falls through to the unknown argument branch and ends
    // with code 2.
    if (std::string(argv[i]) == "--edits" && i + 1 < argc) {
      // Text that is not a number becomes 0 in atoi and is raised to 1, so there is at least one
      // edit to summarise.
      edits = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "%s: unknown argument %s\n\n", argv[0], argv[i]);
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  auto engine = std::make_unique<TEngine>();
  auto* plugin = dynamic_cast<TScenarioUndoPlugin*>(
      engine->App->FindPluginByClass(&TScenarioUndoPlugin::ClassInfo()));
  Check(plugin != nullptr && plugin->Snaps() != nullptr, "no undo plug-in in the session");
  TDesignForm* form = engine->OpenCard();
  Check(form != nullptr && form->Window() != nullptr, "the card does not open");
  form->Window()->SetBounds(0, 0, kScreenW, kScreenH);
  engine->Data.AddEntities(form);
  std::vector<TFlatRecord> records;
  // The records mirror the entities by index: record i has the cell and text of entity i, and the
  // edits below rely on both sides keeping this order.
  for (int i = 0; i < kEntities; ++i) {
    const TRect r = CellBounds(i);
    records.push_back({i % 4, r.Left, r.Top, r.Width(), r.Height(), 0, EntityText(i)});
  }
  TEngine::Run();
  engine->Session()->SetEditMode(true);
  TEngine::Run();
  Check(TScenarioUndoPlugin::CurrentForm() == form, "the card is not the current form");
  plat::TScreen& screen = plat::Application().Screen();
  // One frame is composed before any timing, so the cost of the first full paint does not fall on
  // a measured step.
  screen.PaintAndCompose();
  // The base snapshot of the unedited form, to which the last undo returns. The peer's counterpart
  // is row 0.
  plugin->TakeSnapshot();
  TPeerStore store(plugin->Snaps()->FileName() + ".peer.sqlite");
  TPeer peer;
  int peerId = 0;
  store.Snapshot(peerId, records);
  // Entry k is the peer's row for the state after k edits; entry 0 is the unedited form.
  std::vector<int> peerHistory{peerId};

  // The edits, each with the timer's snapshot.
  TFigures snaps, undos, redos, ticks;
  for (int e = 0; e < edits; ++e) {
    // As 7 and 500 have no common factor, the first 500 edits touch different entities: 0, 7, 14
    // and so on, with edit 72 wrapping to 504 - 500 = 4.
    const int index = (e * 7) % kEntities;
    auto* entity = dynamic_cast<TCustomScenarioEntity*>(form->GetChild(index));
    auto* control = entity ? dynamic_cast<TKRCustomPanel*>(entity->GetControl()) : nullptr;
    Check(control != nullptr, "an entity of the form is missing");
    TFlatRecord& record = records[static_cast<std::size_t>(index)];
    switch (e % 3) {
      case 0:
        control->SetLeft(control->Left() + kGrid);
        record.Left += kGrid;
        break;
      case 1:
        // Adding e gives each colour edit a value of its own, so it is a real change on both
        // sides.
        control->SetColor(static_cast<plat::TColor>(0x102030 + e));
        record.Color = 0x102030 + e;
        break;
      default:
        // Only a label takes the new text; another kind of entity is moved by the grid instead, so
        // this turn still changes the form.
        if (auto* label = dynamic_cast<TDecorLabel*>(entity)) {
          label->SetText("Правка " + std::to_string(e));
        } else {
          control->SetLeft(control->Left() + kGrid);
          record.Left += kGrid;
        }
        // The peer's text changes in both cases, and its number e makes the blob differ from the
        // last one.
        record.Text = "Правка " + std::to_string(e);
        break;
    }
    // Runs before the clock starts, so the snapshot figure covers TakeSnapshot alone.
    TEngine::Run();
    auto t0 = Clock::now();
    const bool taken = plugin->TakeSnapshot();
    const double ms = Ms(t0);
    // One snapshot per edit is what lets the loop below undo exactly as many steps as there were
    // edits.
    Check(taken, "an edit made no snapshot");
    t0 = Clock::now();
    store.Snapshot(++peerId, records);
    snaps.Add(ms, Ms(t0));
    peerHistory.push_back(peerId);
  }
  // The unchanged tick.
  const std::uintmax_t fileBefore = FileBytes(plugin->Snaps()->FileName());
  for (int t = 0; t < kTicks; ++t) {
    auto t0 = Clock::now();
    const bool taken = plugin->TakeSnapshot();
    const double ms = Ms(t0);
    Check(!taken, "an unchanged tick made a snapshot");
    t0 = Clock::now();
    // The same id and records as in the last edit: the peer serialises and hashes, finds the same
    // digest and returns before the insert.
    store.Snapshot(peerId, records);
    ticks.Add(ms, Ms(t0));
  }
  // Compares the size of the file, not its content.
  const bool unchangedFile = FileBytes(plugin->Snaps()->FileName()) == fileBefore;
  // Undo and redo, each to its frame.
  const auto peerFrame = [&](int id) {
    const std::vector<TFlatRecord> back = store.Read(id);
    peer.Clear();
    for (const TFlatRecord& r : back) {
      peer.Add(r.Kind, plat::Bounds(r.Left, r.Top, r.Width, r.Height), r.Text);
    }
    peer.Draw({TRect{0, 0, kScreenW, kScreenH}}, {});
  };
  TFormSnapList* history = plugin->Snaps()->ListFor(FormSnapAddr(*form));
  // The first half of the steps undoes all edits and the second half redoes them, so each redo has
  // an undone step to take.
  for (int step = 0; step < 2 * edits; ++step) {
    const bool undo = step < edits;
    const int before = history->Position();
    auto t0 = Clock::now();
    if (undo) {
      plugin->Undo();
    } else {
      plugin->Redo();
    }
    // Unlike in the edit loop, this call and the painting are inside the timed part, as the aim
    // covers the step together with its frame.
    TEngine::Run();
    screen.PaintAndCompose();
    const double ms = Ms(t0);
    Check(history->Position() == before + (undo ? -1 : 1), "a step did not move the position");
    // The number of edits still undone after this step. With 3 edits it runs 1, 2, 3 for the undos
    // and 2, 1, 0 for the redos, so the peer reads entries 2, 1, 0 and then 1, 2, 3 of its
    // history.
    const int target = undo ? step + 1 : 2 * edits - step - 1;
    t0 = Clock::now();
    peerFrame(peerHistory[static_cast<std::size_t>(edits - target)]);
    (undo ? undos : redos).Add(ms, Ms(t0));
  }

  std::printf("form of %d entities (labels, panels, shapes, text fields), %d x %d, %d edits\n",
              kEntities, kScreenW, kScreenH, edits);
  std::printf("ms per step, median (spread over steps):\n");
  PrintFigures("snapshot", snaps);
  PrintFigures("tick", ticks);
  PrintFigures("undo", undos);
  PrintFigures("redo", redos);
  const double snapRatio = Summarize(snaps.Ratio).Median;
  kr::bench::PrintAim(snapRatio <= 3.0, "a snapshot within 3x the peer", "%.2fx", snapRatio);
  const double tickRatio = Summarize(ticks.Ratio).Median;
  kr::bench::PrintAim(tickRatio <= 2.0, "an unchanged tick within 2x the peer", "%.2fx",
                      tickRatio);
  kr::bench::PrintAim(unchangedFile, "an unchanged tick writes nothing", "%s",
                      unchangedFile ? "unchanged" : "written");
  for (const auto& [name, f] : {std::pair<const char*, const TFigures*>{"undo", &undos},
                                {"redo", &redos}}) {
    const double ratio = Summarize(f->Ratio).Median;
    const std::string aim = std::string("a ") + name + " step with its frame within 3x the peer";
    kr::bench::PrintAim(ratio <= 3.0, aim.c_str(), "%.2fx", ratio);
  }
  engine->Session()->SetEditMode(false);
  // The form is freed while the session and the application still exist; the engine goes last.
  FreeEntity(form);
  TEngine::Run();
  engine.reset();
  return 0;
}
