// Undo and redo of form edits on the 500-entity form of the drag bench in a designer's session,
// against SQLite and cairo doing the same with flat records; what it measures and its aims:
// kUsage below.
#include <cairo.h>
#include <pango/pangocairo.h>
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
#include "bench/form_bench_engine.h"
#include "components/attr/dp_attr.h"
#include "components/constructor_desktop_answer.h"
#include "components/design/design_forms.h"
#include "components/fields/edit_field.h"
#include "data/actions/om_actions.h"
#include "data/data_starter_config.h"
#include "data/facade/om_forms.h"
#include "data/transactions/transaction_engine.h"
#include "designer/designer_module.h"
#include "designer/formdesign/decor_entities.h"
#include "designer/formdesign/form_undo_plugin.h"
#include "designer/formdesign/shape.h"
#include "foundation/text/md5.h"
#include "metadata/addr/om_addr.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/keeper/decl_keeper.h"
#include "metadata/model/value_physics.h"
#include "platform/codepage.h"
#include "platform/gui/screen.h"
#include "runtime/omui/entity_display.h"
#include "ui/controls/image_panel.h"
#include "ui/controls/panel.h"

namespace {

using namespace kr;
using kr::bench::FormatFigures;
using kr::bench::Summarize;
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

constexpr int kScreenW = 1280, kScreenH = 800;
constexpr int kEntities = 500, kColumns = 25, kTicks = 20;
constexpr int kCellW = 50, kCellH = 36, kEntityW = 40, kEntityH = 24, kGrid = 5;
constexpr int kFrameMargin = 4;

double Ms(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}
void Check(bool ok, const std::string& what) { bench::FormBenchCheck(ok, what); }

TRect CellBounds(int i) {
  const int x = 5 + (i % kColumns) * kCellW, y = 5 + (i / kColumns) * kCellH;
  return plat::Bounds(x, y, kEntityW, kEntityH);
}

// A data folder for the run with the undo file inside it, a class with a name attribute and one
// object, its object form in the designers' store, and a designer's local session.
class TEngine : public bench::TFormBenchEngine {
 public:
  TEngine()
      : TFormBenchEngine(
            "form_undo_bench",
            [](const std::string& root) {
              return test::DataStarterConfigText(root, "[Common]\nUndoFile=" + root +
                                                           "/scenarioundo.stg\n");
            },
            TSize{kScreenW, kScreenH}, DesignerModule()) {
    MakeData();
    StartSession(lkDesigner, [this] {
      Answer = std::make_unique<test::TConstructorDesktopAnswer>(*App);
    });
  }
  ~TEngine() {
    // The constructor's desktop answer goes before the application does.
    if (App) App->StopSession();
    Answer.reset();
  }

  TDesignForm* OpenCard() {
    TFormLoadParams request;
    request.SetValue(Card->Clone());
    Session()->RegisterForm(request);
    return dynamic_cast<TDesignForm*>(request.Entity);
  }

  std::int32_t Class = 0, Name = 0;
  TObjId Object = 0;
  std::unique_ptr<TOMFormAddr> Card;
  std::unique_ptr<test::TConstructorDesktopAnswer> Answer;

 private:
  void MakeData() {
    DataStarter().StartInMode(kStartModeLocal, kDesignerUserKind, 3);
    TMetaConstructor& mc = *GetCurrentMetaConstructor();
    mc.BeginAlteration();
    Class = mc.CreateType("Объект", tkClass, 31)->IDT;
    Name = mc.CreateAttr(Class, "Имя", 0, 0, {}, 0, 0, 0, "", PhysSingle, 10)->IDA;
    mc.EndAlteration(true);
    mc.WaitForSave();
    PCellTree record = TomDeclarationKeeper::SaveToRecord(*mc.GetDeclaration());
    QApplyNewMeta(GlobalTransactionEngine(), record);
    FreeCellAndNil(record);
    {
      TTransactionBlocks& blocks = GlobalTransactionEngine();
      const TType& type = *blocks.CurrentDeclaration()->TypeByIDT(Class);
      TWriteBlock block(blocks);
      Check(QCreateObject(type, &Object), "create");
      Check(QSetStrValue(Name, 0, "Объект"), "a name");
      block.End(true);
    }
    OMGlobal().Open(0, {});
    TOMType* type = OMGlobal().TypeByIDT(Class);
    Check(type != nullptr, "the class is not in the object model");
    Card = CreateTypeForm(*type, "Карточка объекта", ftClass, fkObject);
    Check(Card != nullptr, "the card is not made");
    OMGlobal().Close();
    DataStarter().Stop();
  }
};

// One entity as the peer draws it: its kind (0 label, 1 panel, 2 shape, 3 text field), its
// screen rectangle and its text.
struct TPeerItem {
  int Kind = 0;
  TRect Rect;
  PangoLayout* Text = nullptr;
};

class TPeer {
 public:
  TPeer() {
    FSurface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kScreenW, kScreenH);
    FCr = cairo_create(FSurface);
    FFont = pango_font_description_from_string("Liberation Sans");
    pango_font_description_set_absolute_size(FFont, 11 * PANGO_SCALE);
  }
  ~TPeer() {
    for (TPeerItem& item : FItems) {
      if (item.Text) g_object_unref(item.Text);
    }
    pango_font_description_free(FFont);
    cairo_destroy(FCr);
    cairo_surface_destroy(FSurface);
  }
  void Add(int kind, const TRect& rect, const std::string& ansi) {
    TPeerItem item{kind, rect, nullptr};
    if (!ansi.empty()) {
      item.Text = pango_cairo_create_layout(FCr);
      pango_layout_set_font_description(item.Text, FFont);
      const std::string utf8 = plat::AnsiToUtf8(ansi);
      pango_layout_set_text(item.Text, utf8.data(), static_cast<int>(utf8.size()));
    }
    FItems.push_back(item);
  }
  void Clear() {
    for (TPeerItem& item : FItems) {
      if (item.Text) g_object_unref(item.Text);
    }
    FItems.clear();
  }
  // Draws the frame over the region: background, the entities it touches, the frames of the
  // selected ones.
  void Draw(const std::vector<TRect>& region, const std::vector<std::size_t>& selected) {
    cairo_save(FCr);
    for (const TRect& r : region) cairo_rectangle(FCr, r.Left, r.Top, r.Width(), r.Height());
    cairo_clip(FCr);
    cairo_set_source_rgb(FCr, 0.94, 0.94, 0.94);
    cairo_paint(FCr);
    const auto touches = [&region](const TRect& r) {
      for (const TRect& d : region) {
        if (!plat::IntersectRect(r, d).IsEmpty()) return true;
      }
      return false;
    };
    for (const TPeerItem& item : FItems) {
      if (touches(item.Rect)) DrawItem(item);
    }
    cairo_set_source_rgb(FCr, 0, 1, 0);
    for (std::size_t index : selected) {
      const TRect r = FItems[index].Rect;
      if (!touches(r.Inflate(kFrameMargin, kFrameMargin))) continue;
      for (int corner = 0; corner < 4; ++corner) {
        const int x = corner % 2 ? r.Right - kFrameMargin : r.Left - kFrameMargin;
        const int y = corner / 2 ? r.Bottom - kFrameMargin : r.Top - kFrameMargin;
        cairo_rectangle(FCr, x, y, 2 * kFrameMargin, 2 * kFrameMargin);
      }
      cairo_fill(FCr);
    }
    cairo_restore(FCr);
    cairo_surface_flush(FSurface);
  }

 private:
  void DrawItem(const TPeerItem& item) {
    const TRect& r = item.Rect;
    switch (item.Kind) {
      case 1:  // a sunken panel
        cairo_set_source_rgb(FCr, 0.5, 0.5, 0.5);
        cairo_rectangle(FCr, r.Left + 0.5, r.Top + 0.5, r.Width() - 1, r.Height() - 1);
        cairo_stroke(FCr);
        break;
      case 2: {  // a shape: a rounded box
        const double x = r.Left + 0.5, y = r.Top + 0.5, w = r.Width() - 1, h = r.Height() - 1;
        const double rad = 4;
        cairo_new_sub_path(FCr);
        cairo_arc(FCr, x + w - rad, y + rad, rad, -G_PI / 2, 0);
        cairo_arc(FCr, x + w - rad, y + h - rad, rad, 0, G_PI / 2);
        cairo_arc(FCr, x + rad, y + h - rad, rad, G_PI / 2, G_PI);
        cairo_arc(FCr, x + rad, y + rad, rad, G_PI, 3 * G_PI / 2);
        cairo_close_path(FCr);
        cairo_set_source_rgb(FCr, 1, 1, 1);
        cairo_fill_preserve(FCr);
        cairo_set_source_rgb(FCr, 0, 0, 0);
        cairo_stroke(FCr);
        break;
      }
      case 3:  // a text field's box
        cairo_set_source_rgb(FCr, 1, 1, 1);
        cairo_rectangle(FCr, r.Left, r.Top, r.Width(), r.Height());
        cairo_fill(FCr);
        cairo_set_source_rgb(FCr, 0.6, 0.6, 0.6);
        cairo_rectangle(FCr, r.Left + 0.5, r.Top + 0.5, r.Width() - 1, r.Height() - 1);
        cairo_stroke(FCr);
        break;
      default:
        break;
    }
    if (item.Text) {
      cairo_save(FCr);
      cairo_rectangle(FCr, r.Left, r.Top, r.Width(), r.Height());
      cairo_clip(FCr);
      cairo_set_source_rgb(FCr, 0, 0, 0);
      cairo_move_to(FCr, r.Left + 2, r.Top + 2);
      pango_cairo_show_layout(FCr, item.Text);
      cairo_restore(FCr);
    }
  }

  cairo_surface_t* FSurface = nullptr;
  cairo_t* FCr = nullptr;
  PangoFontDescription* FFont = nullptr;
  std::vector<TPeerItem> FItems;
};

// The peer's flat record of one entity.
struct TFlatRecord {
  std::int32_t Kind = 0, Left = 0, Top = 0, Width = 0, Height = 0, Color = 0;
  std::string Text;
};

std::string Serialise(const std::vector<TFlatRecord>& records) {
  std::string blob;
  const auto put = [&blob](std::int32_t v) { blob.append(reinterpret_cast<const char*>(&v), 4); };
  put(static_cast<std::int32_t>(records.size()));
  for (const TFlatRecord& r : records) {
    for (std::int32_t v : {r.Kind, r.Left, r.Top, r.Width, r.Height, r.Color}) put(v);
    put(static_cast<std::int32_t>(r.Text.size()));
    blob += r.Text;
  }
  return blob;
}

std::vector<TFlatRecord> Rebuild(const void* data, std::size_t size) {
  std::vector<TFlatRecord> records;
  const char* p = static_cast<const char*>(data);
  const char* end = p + size;
  const auto get = [&p, end]() {
    std::int32_t v = 0;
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
    sqlite3_exec(FDb, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
                      "CREATE TABLE snaps(id INTEGER PRIMARY KEY, digest BLOB, body BLOB)",
                 nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(FDb, "INSERT OR REPLACE INTO snaps VALUES(?, ?, ?)", -1, &FInsert, nullptr);
    sqlite3_prepare_v2(FDb, "SELECT body FROM snaps WHERE id = ?", -1, &FSelect, nullptr);
  }
  ~TPeerStore() {
    sqlite3_finalize(FInsert);
    sqlite3_finalize(FSelect);
    sqlite3_close(FDb);
  }
  // Serialise and hash; written only when the digest differs from the last one.
  bool Snapshot(int id, const std::vector<TFlatRecord>& records) {
    const std::string blob = Serialise(records);
    TMD5Digest digest{};
    MD5OfBuffer(blob.data(), blob.size(), digest);
    if (FHasLast && SameDigest(digest, FLast)) return false;
    FLast = digest;
    FHasLast = true;
    sqlite3_bind_int(FInsert, 1, id);
    sqlite3_bind_blob(FInsert, 2, digest.data(), 16, SQLITE_TRANSIENT);
    sqlite3_bind_blob(FInsert, 3, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
    Check(sqlite3_step(FInsert) == SQLITE_DONE, "sqlite insert");
    sqlite3_reset(FInsert);
    return true;
  }
  std::vector<TFlatRecord> Read(int id) {
    sqlite3_bind_int(FSelect, 1, id);
    Check(sqlite3_step(FSelect) == SQLITE_ROW, "sqlite select");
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
  bool FHasLast = false;
};

struct TFigures {
  std::vector<double> Form, Peer, Ratio;
  void Add(double form, double peer) {
    Form.push_back(form);
    Peer.push_back(peer);
    Ratio.push_back(form / std::max(peer, 1e-6));
  }
};

void PrintFigures(const char* name, const TFigures& f) {
  std::printf("  %-9s form %s ms, peer %s ms, ratio %s\n", name,
              FormatFigures(Summarize(f.Form), 3).c_str(),
              FormatFigures(Summarize(f.Peer), 3).c_str(),
              FormatFigures(Summarize(f.Ratio), 2).c_str());
}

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
    if (std::string(argv[i]) == "--edits" && i + 1 < argc) {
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
  std::vector<TFlatRecord> records;
  for (int i = 0; i < kEntities; ++i) {
    TScenarioEntity* entity = nullptr;
    switch (i % 4) {
      case 0: entity = new TDecorLabel(form); break;
      case 1: entity = new TDecorPanel(form); break;
      case 2: entity = new TDecorShape(form); break;
      default: {
        auto* field = new TDEditField(form);
        field->SetDataPart(TDPAttr::CreateFor(TOMAttrAddr(engine->Class, engine->Name, 0)));
        entity = field;
        break;
      }
    }
    entity->SetParentEntity(form);
    entity->SetDataSource(form->DataSource());
    entity->BuildView();
    const std::string text = i % 4 == 0 ? "Метка " + std::to_string(i) : std::string();
    if (auto* label = dynamic_cast<TDecorLabel*>(entity)) label->SetText(text);
    auto* control = dynamic_cast<TKRCustomPanel*>(entity->GetControl());
    Check(control != nullptr, "an entity without a panel");
    const TRect r = CellBounds(i);
    control->SetBounds(r.Left, r.Top, r.Width(), r.Height());
    entity->ShowView();
    records.push_back({i % 4, r.Left, r.Top, r.Width(), r.Height(), 0, text});
  }
  TEngine::Run();
  engine->Session()->SetEditMode(true);
  TEngine::Run();
  Check(TScenarioUndoPlugin::CurrentForm() == form, "the card is not the current form");
  plat::TScreen& screen = plat::Application().Screen();
  screen.PaintAndCompose();
  plugin->TakeSnapshot();
  TPeerStore store(plugin->Snaps()->FileName() + ".peer.sqlite");
  TPeer peer;
  int peerId = 0;
  store.Snapshot(peerId, records);
  std::vector<int> peerHistory{peerId};

  // The edits, each with the timer's snapshot.
  TFigures snaps, undos, redos, ticks;
  for (int e = 0; e < edits; ++e) {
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
        control->SetColor(static_cast<plat::TColor>(0x102030 + e));
        record.Color = 0x102030 + e;
        break;
      default:
        if (auto* label = dynamic_cast<TDecorLabel*>(entity)) {
          label->SetText("Правка " + std::to_string(e));
        } else {
          control->SetLeft(control->Left() + kGrid);
          record.Left += kGrid;
        }
        record.Text = "Правка " + std::to_string(e);
        break;
    }
    TEngine::Run();
    auto t0 = Clock::now();
    const bool taken = plugin->TakeSnapshot();
    const double ms = Ms(t0);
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
    store.Snapshot(peerId, records);
    ticks.Add(ms, Ms(t0));
  }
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
  for (int step = 0; step < 2 * edits; ++step) {
    const bool undo = step < edits;
    const int before = history->Position();
    auto t0 = Clock::now();
    if (undo) {
      plugin->Undo();
    } else {
      plugin->Redo();
    }
    TEngine::Run();
    screen.PaintAndCompose();
    const double ms = Ms(t0);
    Check(history->Position() == before + (undo ? -1 : 1), "a step did not move the position");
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
  FreeEntity(form);
  TEngine::Run();
  engine.reset();
  return 0;
}
