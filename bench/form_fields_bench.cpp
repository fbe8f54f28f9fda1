// An object form of 200 text fields over stored objects, opened by a local session, moved to
// another object, given one new value and resized, frame by frame, against cairo and pango
// drawing the same frames and texts from one SQLite row; what it measures and its aims: kUsage
// below.
#include <cairo.h>
#include <pango/pangocairo.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <filesystem>
#include <optional>

#include "bench/bench_support.h"
#include "bench/form_bench_engine.h"
#include "components/attr/dp_attr.h"
#include "components/components_module.h"
#include "components/design/design_forms.h"
#include "components/fields/edit_field.h"
#include "data/actions/action_registry.h"
#include "data/actions/om_actions.h"
#include "data/data_starter_config.h"
#include "data/engine/om_readers.h"
#include "data/facade/om_global.h"
#include "data/transactions/data_starter.h"
#include "data/transactions/transaction_engine.h"
#include "data/values/atom_dates.h"
#include "data/values/atom_values.h"
#include "datasources/client/cl_data_source.h"
#include "foundation/base/foundation_services.h"
#include "foundation/config/app_config.h"
#include "foundation/registry/registry.h"
#include "metadata/addr/om_addr.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/keeper/decl_keeper.h"
#include "metadata/model/value_physics.h"
#include "platform/codepage.h"
#include "platform/engine_modules.h"
#include "platform/engine_services.h"
#include "platform/gui/application.h"
#include "platform/gui/headless.h"
#include "platform/gui/keys.h"
#include "platform/paths.h"
#include "runtime/base/bases.h"
#include "runtime/base/common_types.h"
#include "runtime/client/app_signals.h"
#include "runtime/client/client_application.h"
#include "runtime/omui/entity_display.h"
#include "runtime/runtime_start.h"
#include "runtime/scenario/scenario_entity.h"
#include "runtime/session/client_session.h"
#include "runtime/client/main_form.h"
#include "ui/controls/desktop.h"
#include "ui/controls/layout.h"
#include "ui/extctrls/ext_ctrls.h"

namespace {

using namespace kr;
using kr::bench::FormatFigures;
using kr::bench::Summarize;
using kr::bench::TWindowFigures;
using plat::TRect;
using plat::TSize;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Handed to AnswerHelp, and printed on stderr after an argument that is not known, with exit code
// 2. The aims listed here are the ones main tests at its end, so a limit changed there has to
// change here too.
constexpr char kUsage[] = R"(Usage: form_fields_bench [--help] [--rounds N]

An object form of 200 text fields (the text field over an attribute part) in eight columns of
25, over a class of 200 attributes (texts, numbers and dates in turn) made through the metadata
constructor in a data folder that the bench makes (under KR_BENCH_DIR, else the temporary
folder; removed at the end), with two objects stored. The card is saved to the users' form
store as a designer leaves it, and opened by a local user's session on the headless back end,
1280 x 800, as a user opens an object form: the session's form-open request, the form's data
source placed on the object. Every step runs the real road: the session, the client data
source, the attribute parts, the fields and their editors, the window and the screen.

The steps, one frame each:
  open     the card opened through the session and placed on the first object, to its first
           frame;
  move     the form's source goes to the other object: every value changes;
  write    one text field's edit ended with Enter on a new text (typed beforehand, not
           measured): the part writes it and the object is stored;
  resize   the window takes the next of four sizes (smaller and larger than the fields reach).

The peer: a program that reads the same values as one row of an SQLite table (200 columns,
a file database in the run's data folder, one prepared select) and draws the same frames with cairo and pango directly on a
1280 x 800 surface: the window's border, caption bar and close button, and the fields' boxes,
frames and texts in the same places and font, one pango layout kept per text. Its open makes
its layouts and draws the whole window; its move reads the other row, sets every value's text
and draws the fields in view again; its write stores one text in the row (one prepared
update, committed durably as the engine's store commits: write-ahead log, synchronous=FULL,
one flush to disk per commit) and draws that field alone; its resize draws the whole window at the new size.

The form and the peer take their steps in turn; every figure is the median of the rounds with
its spread, and the ratio is taken round by round. The controls placed per step are the
control library's layout counter (LayoutCounters().Placed); the fields laid out are the text
editors that a step moved or sized. The run stops with an error when the form does not show
the object's texts or the written value is not stored.

Options:
  -h, --help        print this text and exit
  --rounds N        rounds of the steps (default 40)

Environment:
  KR_BENCH_DIR      where the data folder is made (default: the temporary folder)

Aims:
  opening within 3x the peer's;
  each frame (move, write, resize) within 1.3x the peer's;
  a write lays out one field at most, a resize none.
)";

// Both the headless screen and the peer's cairo surface have this size, and the first entry of
// kSizes repeats it, so that the card opens at full size on both sides.
constexpr int kScreenW = 1280, kScreenH = 800;
// One number for three things: the attributes of the class, the fields of the card and the value
// columns of the peer's table. An index from 0 to 199 names the same value in each of them.
constexpr int kAttrs = 200;
// The fields in eight columns of 25, at the text editor's own height.
constexpr int kRows = 25;
// A cell is wider and higher than its field, which leaves 10 pixels between columns and 3 between
// rows. The last field, 199, spans 1058 to 1198 across and 582 to 603 down, so the full window
// shows every field and the smaller ones cut some off.
constexpr int kFieldW = 140, kCellW = 150, kRowH = 24, kFieldH = 21;
// The resize loop takes entries 1, 2, 3 and then 0, so each step really changes the size and a
// round ends at the full size it began with.
const TSize kSizes[] = {{1280, 800}, {900, 600}, {1200, 760}, {640, 480}};

// Milliseconds since t0 on the steady clock, which does not jump when the system time is set.
double Ms(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// --- The values ---

enum class TKindOf { Text, Number, Date };
// The order of the enumerators is the rule: remainder 0 is a text, 1 a number, 2 a date. AttrName
// indexes its words by the same remainder, and ExpectShown and main step by 3 to stay on the text
// attributes.
TKindOf KindOf(int attr) { return static_cast<TKindOf>(attr % 3); }

// The number in the name counts from one, so index 4 gives "Число 5". It also keeps the names
// apart, as only three words are shared by 200 attributes.
std::string AttrName(int attr) {
  static const char* const kinds[] = {"Текст", "Число", "Дата"};
  return std::string(kinds[attr % 3]) + " " + std::to_string(attr + 1);
}

// The days of the two objects do not overlap: object 0 has 44000 to 44199 and object 1 has 44400
// to 44599. A move between the objects therefore changes each date.
std::int32_t DayOf(int object, int attr) { return 44000 + attr + object * 400; }

// The values of an object as the engine's atoms: one per attribute.
std::vector<std::unique_ptr<TAtomValue>> EngineObject(int object) {
  // The one source of the starting values: MakeData stores them in the engine, MakeTable in the
  // peer's table, and StoredTexts expects them on the form. The position in the vector is the
  // attribute's index, so exactly one value must be pushed per turn.
  std::vector<std::unique_ptr<TAtomValue>> values;
  for (int a = 0; a < kAttrs; ++a) {
    switch (KindOf(a)) {
      case TKindOf::Text: {
        auto v = std::make_unique<TAtomString>();
        // The surname differs between the objects, so each text changes on a move. Attribute 3
        // gives "Иванов 21" for object 0 and "Сидоров 22" for object 1.
        v->SetValue((object ? "Сидоров " : "Иванов ") + std::to_string(a * 7 + object));
        values.push_back(std::move(v));
        break;
      }
      case TKindOf::Number: {
        auto v = std::make_unique<TAtomFloat>();
        // Attribute 4 gives 52.25 for object 0 and 1052.25 for object 1. A quarter is exact in
        // binary, so the peer's cast to double loses nothing and its two decimals show the whole
        // value.
        v->SetValue(static_cast<long double>(a * 13 + object * 1000) + 0.25L);
        values.push_back(std::move(v));
        break;
      }
      case TKindOf::Date:
        values.push_back(TAtomDate::CreateDay(DayOf(object, a)));
        break;
    }
  }
  return values;
}

// --- The engine, its data folder and the form ---

void Check(bool ok, const std::string& what) { bench::FormBenchCheck(ok, what); }

// The value types of the attributes: texts, numbers and dates in turn.
std::int32_t AttrType(int attr) {
  // The codes go to CreateAttr as the attribute's value type and must agree with the setter that
  // MakeData picks for the same kind. The return after the switch is there for the compiler, since
  // KindOf yields only the three kinds handled.
  switch (KindOf(attr)) {
    case TKindOf::Text: return 10;
    case TKindOf::Number: return 14;
    case TKindOf::Date: return 11;
  }
  return 10;
}

// Fields fill a column from top to bottom before the next one starts: attribute 30 is column 1,
// row 5, so its left is 158 and its top 126. The coordinates are those of the client area; the
// peer adds its border and caption itself.
TRect FieldBounds(int attr) {
  const int col = attr / kRows, row = attr % kRows;
  return plat::Bounds(8 + col * kCellW, 6 + row * kRowH, kFieldW, kFieldH);
}

// A data folder made for the run (removed at the end), the program's modules up to the form
// components as its start composes them, a class of 200 attributes with two objects, its object
// form of 200 text fields in the user's form store, and a local user's session on the headless
// back end.
class TEngine : public bench::TFormBenchEngine {
 public:
  // The order counts. The base class makes the folder and the services, MakeData then creates the
  // class and the card's address, and SaveCard needs both that address and the session that
  // StartSession opens.
  TEngine()
      : TFormBenchEngine(
            "form_fields_bench",
            [](const std::string& root) { return test::DataStarterConfigText(root, ""); },
            TSize{kScreenW, kScreenH}) {
    RegisterEditFieldClasses();
    MakeData();
    StartSession();
    SaveCard();
  }

  // The card through the session's form-open request, as a user opens an object form.
  TDesignForm* OpenCard() {
    // The request gets a clone, so Card stays here for the next opening. The result is null when
    // the request yields no design form, and both callers check for it. No messages are processed
    // here; the caller runs them to reach a frame.
    TFormLoadParams request;
    request.SetValue(Card->Clone());
    Session()->RegisterForm(request);
    return dynamic_cast<TDesignForm*>(request.Entity);
  }

  // Filled once by MakeData. Attrs is indexed by attribute and holds the engine's identifiers,
  // Objects holds those of the two stored objects, and Card is the address that OpenCard clones.
  std::int32_t Class = 0;
  std::vector<std::int32_t> Attrs;
  TObjId Objects[2] = {0, 0};
  std::unique_ptr<TOMFormAddr> Card;

 private:
  // The class made through the metadata constructor, its two objects stored, the card declared.
  void MakeData() {
    // The class is made under a designer's start of the data service, which is stopped at the end
    // of this method, before the user's session begins.
    DataStarter().StartInMode(kStartModeLocal, kDesignerUserKind, 3);
    TMetaConstructor& mc = *GetCurrentMetaConstructor();
    mc.BeginAlteration();
    Class = mc.CreateType("Объект", tkClass, 31)->IDT;
    for (int a = 0; a < kAttrs; ++a) {
      // Pushed in index order, which makes Attrs[a] the identifier of attribute a. The setters,
      // the card's fields and the final read of the store all count on that.
      Attrs.push_back(mc.CreateAttr(Class, AttrName(a), 0, 0, {}, 0, 0, 0, "", PhysSingle, AttrType(a))->IDA);
    }
    mc.EndAlteration(true);
    // The declaration is copied into a record only after the alteration has ended and its save is
    // complete.
    mc.WaitForSave();
    PCellTree record = TomDeclarationKeeper::SaveToRecord(*mc.GetDeclaration());
    // The transaction engine has to take the new declaration before the block below, which looks
    // the class up in the current declaration and dereferences the result without a test. The
    // record is still owned here and is freed after the call.
    QApplyNewMeta(GlobalTransactionEngine(), record);
    FreeCellAndNil(record);
    {
      TTransactionBlocks& blocks = GlobalTransactionEngine();
      const TType& type = *blocks.CurrentDeclaration()->TypeByIDT(Class);
      // Both objects and all their values go into one write block, which End(true) closes after
      // the last value.
      TWriteBlock block(blocks);
      for (int object = 0; object < 2; ++object) {
        // The setters below name an attribute but no object: they work on the one just created.
        // All values of an object must therefore be set before the next one is created.
        Check(QCreateObject(type, &Objects[object]), "create");
        const auto values = EngineObject(object);
        for (int a = 0; a < kAttrs; ++a) {
          const TAtomValue& v = *values[static_cast<std::size_t>(a)];
          const std::int32_t ida = Attrs[static_cast<std::size_t>(a)];
          bool ok = false;
          switch (KindOf(a)) {
            case TKindOf::Text: ok = QSetStrValue(ida, 0, v.GetText()); break;
            case TKindOf::Number:
              ok = QSetFloatValue(ida, 0, static_cast<const TAtomFloat&>(v).GetValue());
              break;
            case TKindOf::Date: ok = QSetDayValue(ida, 0, DayOf(object, a)); break;
          }
          Check(ok, "a value of " + AttrName(a));
        }
      }
      block.End(true);
    }
    OMGlobal().Open(1, {});  // the users' form store
    TOMType* type = OMGlobal().TypeByIDT(Class);
    Check(type != nullptr, "the class is not in the object model");
    // Only the form's address is kept beyond this point. The type pointer comes from the open
    // object model and is not used after Close.
    Card = CreateTypeForm(*type, "Карточка объекта", ftClass, fkObject);
    Check(Card != nullptr, "the card is not made");
    OMGlobal().Close();
    DataStarter().Stop();
  }
  // The card's 200 text fields, each over its attribute's part, placed in eight columns of 25
  // and saved with the form, as a designer leaves it.
  void SaveCard() {
    // The card is opened through the session as in a measured round, but still without fields.
    // They are added to the live form, and SaveForm then stores them for the openings that follow.
    TDesignForm* form = OpenCard();
    Check(form != nullptr && form->Window() != nullptr, "the card does not open");
    form->Window()->SetBounds(0, 0, kScreenW, kScreenH);
    for (int a = 0; a < kAttrs; ++a) {
      // The field gets its parent, source and part before its view is built, and its editor is
      // asked for only after BuildView and ShowView. Fields are added in attribute order, the
      // order in which OpenForm expects to find them again.
      auto* field = new TDEditField(form);
      field->SetParentEntity(form);
      field->SetDataSource(form->DataSource());
      field->SetDataPart(TDPAttr::CreateFor(TOMAttrAddr(Class, Attrs[static_cast<std::size_t>(a)], 0)));
      field->BuildView();
      field->ShowView();
      const TRect r = FieldBounds(a);
      Check(field->Editor() != nullptr, "a field without its editor");
      // The editor gets the same rectangle at which the peer draws this attribute, so the two
      // frames hold their fields in the same places.
      field->Editor()->SetBounds(r.Left, r.Top, r.Width(), r.Height());
    }
    // The designed form is freed once saved, and the pending messages are processed, so that the
    // rounds begin by opening the card anew from the store.
    form->SaveForm();
    FreeEntity(form);
    Run();
  }
};

// The open card, its source and its fields' editors.
struct TForm {
  // None of these pointers owns anything. They go stale when main frees Entity at the end of the
  // round, and the next round fills a new TForm.
  TDesignForm* Entity = nullptr;
  TClDataSource* Source = nullptr;
  std::vector<TDEditField*> Fields;
};

TForm OpenForm(TEngine& engine, TObjId object) {
  TForm f;
  f.Entity = engine.OpenCard();
  Check(f.Entity != nullptr, "the card does not open");
  f.Source = dynamic_cast<TClDataSource*>(f.Entity->DataSource());
  Check(f.Source != nullptr, "the card has no client source");
  f.Source->GoToObject(TOMDObjAddr::CreateByID(object).get());
  // The children are taken in their own order, and callers then use Fields[a] as the field of
  // attribute a. A wrong count is caught in main, and a text field out of place by ExpectShown.
  for (int i = 0; i < f.Entity->GetChildCount(); ++i) {
    if (auto* field = dynamic_cast<TDEditField*>(f.Entity->GetChild(i))) f.Fields.push_back(field);
  }
  // Processing the messages belongs to the opening: main times this whole function, so the first
  // frame falls inside the measured time.
  TEngine::Run();
  return f;
}

// The texts of an object's text attributes as stored (numbers and dates take the display's
// format): what its form shows.
std::vector<std::string> StoredTexts(int object) {
  // Computed from the generator and not read from the store. It holds only until the first write,
  // after which main keeps its copy up to date.
  const auto values = EngineObject(object);
  std::vector<std::string> texts;
  for (const auto& v : values) texts.push_back(v->GetText());
  return texts;
}
void ExpectShown(const TForm& f, const std::vector<std::string>& texts) {
  // Steps through 0, 3, 6 up to 198, the 67 text attributes. Numbers and dates are left out
  // because the form shows them in a display format that GetText need not match.
  for (int a = 0; a < kAttrs; a += 3) {
    const std::string shown = f.Fields[static_cast<std::size_t>(a)]->Editor()->Text().Text();
    Check(shown == texts[static_cast<std::size_t>(a)],
          "the field of " + AttrName(a) + " shows \"" + shown + "\"");
  }
}

struct TCounts {
  std::uint64_t Placed = 0;  // by the layouts
  int FieldsLaidOut = 0;     // editors moved or sized
};

// Runs a step of the form to its frame and counts what it laid out.
template <class Step>
double FormStep(TForm& f, TCounts& counts, Step step) {
  // The bounds are collected before the clock starts and compared after it stops, so the counting
  // adds nothing to the step's time.
  std::vector<TRect> before;
  for (TDEditField* field : f.Fields) before.push_back(field->Editor()->BoundsRect());
  const std::uint64_t placed = LayoutCounters().Placed;
  const auto t0 = Clock::now();
  step();
  TEngine::Run();
  const double ms = Ms(t0);
  // The layout counter keeps running across steps, so the step's share is the difference from the
  // value taken just before it.
  counts.Placed = LayoutCounters().Placed - placed;
  counts.FieldsLaidOut = 0;
  for (std::size_t i = 0; i < f.Fields.size(); ++i) {
    // Only the bounds before and after are compared: an editor that moved and came back within the
    // step counts as not laid out.
    counts.FieldsLaidOut += f.Fields[i]->Editor()->BoundsRect() != before[i] ? 1 : 0;
  }
  return ms;
}

// --- The peer ---

class TPeer {
 public:
  explicit TPeer(const fs::path& file) {
    FSurface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kScreenW, kScreenH);
    FCr = cairo_create(FSurface);
    FFont = pango_font_description_from_string("Liberation Sans");
    // An absolute size is in device units, so the text is 11 pixels whatever the resolution. The
    // bold font is copied after this call and so takes the size over.
    pango_font_description_set_absolute_size(FFont, 11 * PANGO_SCALE);
    FBold = pango_font_description_copy(FFont);
    pango_font_description_set_weight(FBold, PANGO_WEIGHT_BOLD);
    MakeTable(file);
  }
  ~TPeer() {
    // Layouts go first, then the statements, then the connection: sqlite3_close refuses to close a
    // database that still has prepared statements.
    Close();
    sqlite3_finalize(FSelect);
    for (sqlite3_stmt* update : FUpdates) sqlite3_finalize(update);
    sqlite3_close(FDb);
    pango_font_description_free(FFont);
    pango_font_description_free(FBold);
    cairo_destroy(FCr);
    cairo_surface_destroy(FSurface);
  }

  // The window of the object: its texts read and laid out, the whole frame drawn.
  void Open(int object, TSize size) {
    // Drops the layouts of the previous round, so that making all of them again is part of each
    // opening. Open must come before Move, Write and Resize, which use the layouts, and the client
    // size that DrawAll sets.
    Close();
    FTitle = NewLayout("Карточка объекта", true);
    ReadRow(object, true);
    DrawAll(size);
  }
  // Every value changes: the fields are drawn again, the rest of the window stays.
  void Move(int object) {
    ReadRow(object, false);
    for (int a = 0; a < kAttrs; ++a) {
      const TRect r = FieldBounds(a);
      // Fields wholly outside the client area are skipped. In main a move happens at full size,
      // where the client area is 1276 by 772 and all 200 fields are drawn.
      if (r.Left < FClient.cx && r.Top < FClient.cy) DrawField(a);
    }
    cairo_surface_flush(FSurface);
  }
  // One value stored in the object's row and its field drawn again.
  void Write(int object, int attr, const std::string& text) {
    const std::string utf8 = plat::AnsiToUtf8(text);
    sqlite3_stmt* update = FUpdates[static_cast<std::size_t>(attr)];
    // SQLITE_STATIC makes SQLite keep the pointer without copying, which works because utf8 lives
    // until the end of this function. The next use of the statement binds a new text before it
    // steps.
    sqlite3_bind_text(update, 1, utf8.data(), static_cast<int>(utf8.size()), SQLITE_STATIC);
    sqlite3_bind_int(update, 2, object);
    // No transaction is open here, so the statement commits by itself within this step and the
    // flush to disk falls inside the measured time.
    if (sqlite3_step(update) != SQLITE_DONE) std::abort();
    sqlite3_reset(update);
    pango_layout_set_text(FValues[static_cast<std::size_t>(attr)], utf8.data(),
                          static_cast<int>(utf8.size()));
    DrawField(attr);
    cairo_surface_flush(FSurface);
  }
  void Resize(TSize size) { DrawAll(size); }

 private:
  // A file database with a durable commit per statement, as the engine's store commits each
  // write: the same flush to disk per write on both sides.
  void MakeTable(const fs::path& file) {
    Check(sqlite3_open(file.c_str(), &FDb) == SQLITE_OK, "the peer's database");
    // The journal mode cannot be changed inside a transaction, so the settings come before BEGIN.
    Check(sqlite3_exec(FDb, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL", nullptr, nullptr,
                       nullptr) == SQLITE_OK, "the peer's database settings");
    // One transaction covers the table and both rows, so the setup commits once.
    sqlite3_exec(FDb, "BEGIN", nullptr, nullptr, nullptr);
    std::string create = "CREATE TABLE obj(id INTEGER PRIMARY KEY";
    std::string insert = "INSERT INTO obj VALUES(?";
    for (int a = 0; a < kAttrs; ++a) {
      create += ", a" + std::to_string(a) + (KindOf(a) == TKindOf::Number ? " REAL" : " TEXT");
      insert += ", ?";
    }
    sqlite3_exec(FDb, (create + ")").c_str(), nullptr, nullptr, nullptr);
    sqlite3_stmt* put = nullptr;
    sqlite3_prepare_v2(FDb, (insert + ")").c_str(), -1, &put, nullptr);
    for (int object = 0; object < 2; ++object) {
      // The same values as the engine's objects, stored as a direct program stores them.
      const auto values = EngineObject(object);
      sqlite3_bind_int(put, 1, object);
      for (int a = 0; a < kAttrs; ++a) {
        const TAtomValue& v = *values[static_cast<std::size_t>(a)];
        if (KindOf(a) == TKindOf::Number) {
          // Parameters count from one and the first is the id, so attribute a is bound at a + 2:
          // attribute 0 at 2, attribute 199 at 201.
          sqlite3_bind_double(put, a + 2, static_cast<double>(static_cast<const TAtomFloat&>(v).GetValue()));
        } else {
          const std::string utf8 = plat::AnsiToUtf8(v.GetText());
          // SQLITE_TRANSIENT makes SQLite take a copy, needed because utf8 is gone at the end of
          // this branch while the row is stepped only after the loop.
          sqlite3_bind_text(put, a + 2, utf8.c_str(), -1, SQLITE_TRANSIENT);
        }
      }
      sqlite3_step(put);
      sqlite3_reset(put);
    }
    sqlite3_finalize(put);
    Check(sqlite3_exec(FDb, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK, "the peer's rows");
    std::string select = "SELECT ";
    // The id is left out of the result, so the result column's index equals the attribute's index
    // in ReadRow.
    for (int a = 0; a < kAttrs; ++a) select += (a ? ", a" : "a") + std::to_string(a);
    sqlite3_prepare_v2(FDb, (select + " FROM obj WHERE id = ?").c_str(), -1, &FSelect, nullptr);
    for (int a = 0; a < kAttrs; ++a) {
      // A column name cannot be a bound parameter, so each attribute needs a prepared update of
      // its own.
      sqlite3_stmt* update = nullptr;
      sqlite3_prepare_v2(FDb, ("UPDATE obj SET a" + std::to_string(a) + " = ? WHERE id = ?").c_str(),
                         -1, &update, nullptr);
      FUpdates.push_back(update);
    }
  }
  PangoLayout* NewLayout(const std::string& ansi, bool bold) {
    // The caller owns the new layout; the title made this way is released in Close.
    PangoLayout* l = pango_cairo_create_layout(FCr);
    pango_layout_set_font_description(l, bold ? FBold : FFont);
    const std::string utf8 = plat::AnsiToUtf8(ansi);
    pango_layout_set_text(l, utf8.data(), static_cast<int>(utf8.size()));
    return l;
  }
  // The row's texts into the value layouts (made when `make`).
  void ReadRow(int object, bool make) {
    sqlite3_bind_int(FSelect, 1, object);
    if (sqlite3_step(FSelect) != SQLITE_ROW) std::abort();
    char number[64];
    for (int a = 0; a < kAttrs; ++a) {
      const char* text;
      if (KindOf(a) == TKindOf::Number) {
        // Turns the stored number into the text to draw: 1052.25 is printed as "1052.25" and
        // becomes "1052,25". The buffer is used again for the next number, which is fine because
        // pango copies the text it is given.
        std::snprintf(number, sizeof number, "%.2f", sqlite3_column_double(FSelect, a));
        for (char* c = number; *c; ++c) {
          if (*c == '.') *c = ',';
        }
        text = number;
      } else {
        // The pointer belongs to SQLite and holds only until the statement is stepped or reset.
        // Hence the reset stands after the loop, when pango has copied every text.
        text = reinterpret_cast<const char*>(sqlite3_column_text(FSelect, a));
      }
      // Layouts are appended, so FValues must be empty when they are made; Open sees to that
      // through Close. A move passes false and only replaces the texts.
      if (make) {
        PangoLayout* l = pango_cairo_create_layout(FCr);
        pango_layout_set_font_description(l, FFont);
        FValues.push_back(l);
      }
      pango_layout_set_text(FValues[static_cast<std::size_t>(a)], text, -1);
    }
    sqlite3_reset(FSelect);
  }
  void Close() {
    // Gives back the one reference held on each layout. The vector is emptied and the title set to
    // null, so a second call, or one before the first Open, releases nothing.
    for (PangoLayout* l : FValues) g_object_unref(l);
    if (FTitle) g_object_unref(FTitle);
    FValues.clear();
    FTitle = nullptr;
  }
  void Fill(const TRect& r, double red, double green, double blue) {
    cairo_set_source_rgb(FCr, red, green, blue);
    cairo_rectangle(FCr, r.Left, r.Top, r.Width(), r.Height());
    cairo_fill(FCr);
  }
  void Frame(const TRect& r, double grey) {
    cairo_set_source_rgb(FCr, grey, grey, grey);
    // The half pixel puts a line of width 1 onto whole pixels: a box with left 10 and width 140 is
    // stroked from 10.5 to 149.5 and covers columns 10 to 149. The line width is set in DrawAll.
    cairo_rectangle(FCr, r.Left + 0.5, r.Top + 0.5, r.Width() - 1, r.Height() - 1);
    cairo_stroke(FCr);
  }
  void Text(PangoLayout* l, const TRect& r, int x) {
    int w = 0, h = 0;
    pango_layout_get_pixel_size(l, &w, &h);
    cairo_set_source_rgb(FCr, 0, 0, 0);
    // Centres the text vertically: a layout 13 high in a field of 21 starts 4 pixels below its
    // top.
    cairo_move_to(FCr, x, r.Top + (r.Height() - h) / 2);
    pango_cairo_show_layout(FCr, l);
  }
  // The client area's origin in the window (below the caption bar, inside the border).
  static constexpr int kClientX = 2, kClientY = 26;
  void DrawField(int a) {
    const TRect r = FieldBounds(a).Offset(kClientX, kClientY);
    // The clip keeps a field cut by the window's edge from painting over the border. At 900 by 600
    // the client area is 896 wide and the sixth column ends at 898, so two pixels are cut. The
    // restore removes the clip again.
    cairo_save(FCr);
    cairo_rectangle(FCr, kClientX, kClientY, FClient.cx, FClient.cy);
    cairo_clip(FCr);
    Fill(r, 1, 1, 1);
    Frame(r, 0.5);
    Frame({r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1}, 0.25);
    Text(FValues[static_cast<std::size_t>(a)], r, r.Left + 5);
    cairo_restore(FCr);
  }
  void DrawAll(TSize size) {
    // Set before anything is drawn, since DrawField clips to it and Move tests against it. A
    // window of 1280 by 800 gives 1276 by 772: two pixels of border left, right and below, and 26
    // above.
    FClient = {size.cx - 2 * kClientX, size.cy - kClientY - 2};
    cairo_set_line_width(FCr, 1);
    // The surface keeps its full size, so the strips to the right of and below a smaller window
    // are painted over to remove what the last frame left there. At full size both are empty.
    Fill({size.cx, 0, kScreenW, kScreenH}, 0.23, 0.43, 0.65);
    Fill({0, size.cy, size.cx, kScreenH}, 0.23, 0.43, 0.65);
    Fill({0, 0, size.cx, size.cy}, 0.1, 0.3, 0.8);
    const TRect bar{2, 2, size.cx - 2, kClientY};
    cairo_pattern_t* p = cairo_pattern_create_linear(bar.Left, 0, bar.Right, 0);
    cairo_pattern_add_color_stop_rgb(p, 0, 0.0, 0.1, 0.6);
    cairo_pattern_add_color_stop_rgb(p, 1, 0.1, 0.4, 0.9);
    cairo_set_source(FCr, p);
    cairo_rectangle(FCr, bar.Left, bar.Top, bar.Width(), bar.Height());
    cairo_fill(FCr);
    cairo_pattern_destroy(p);
    cairo_set_source_rgb(FCr, 1, 1, 1);
    cairo_move_to(FCr, bar.Left + 22, bar.Top + 3);
    pango_cairo_show_layout(FCr, FTitle);
    const TRect close{bar.Right - 20, bar.Top + 3, bar.Right - 4, bar.Top + 19};
    Fill(close, 0.83, 0.82, 0.78);
    Frame(close, 0.2);
    const TRect client{kClientX, kClientY, kClientX + FClient.cx, kClientY + FClient.cy};
    Fill(client, 0.83, 0.82, 0.78);
    cairo_save(FCr);
    cairo_rectangle(FCr, client.Left, client.Top, client.Width(), client.Height());
    cairo_clip(FCr);
    for (int a = 0; a < kAttrs; ++a) {
      const TRect r = FieldBounds(a).Offset(kClientX, kClientY);
      // Both sides carry the client offset, so this is the test that Move makes without it. At 640
      // by 480 five columns and 19 rows remain, 95 fields out of 200.
      if (r.Left >= client.Right || r.Top >= client.Bottom) continue;
      DrawField(a);
    }
    cairo_restore(FCr);
    cairo_surface_flush(FSurface);
  }

  cairo_surface_t* FSurface = nullptr;
  cairo_t* FCr = nullptr;
  PangoFontDescription* FFont = nullptr;
  PangoFontDescription* FBold = nullptr;
  sqlite3* FDb = nullptr;
  sqlite3_stmt* FSelect = nullptr;
  std::vector<sqlite3_stmt*> FUpdates;  // one per attribute
  PangoLayout* FTitle = nullptr;
  // Indexed by attribute; each entry is a reference that Close gives back.
  std::vector<PangoLayout*> FValues;
  TSize FClient{};
};

struct TStepFigures {
  const char* Name;
  // The three lists grow together, one entry per counted step: one a round for open, move and
  // write, and four a round for resize.
  std::vector<double> Form, Peer, Ratio;
  std::uint64_t PlacedMax = 0;
  int FieldsMax = 0;
};

void PrintStep(const TStepFigures& s) {
  std::printf("  %-7s form %s\n", s.Name, FormatFigures(Summarize(s.Form), 3).c_str());
  std::printf("          peer %s\n", FormatFigures(Summarize(s.Peer), 3).c_str());
  std::printf("          ratio %s; placed by the layouts %llu at most, fields laid out %d at most\n",
              FormatFigures(Summarize(s.Ratio), 2).c_str(),
              static_cast<unsigned long long>(s.PlacedMax), s.FieldsMax);
}

}  // namespace

int main(int argc, char** argv) {
  kr::bench::AnswerHelp(argc, argv, kUsage);
  int rounds = 40;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--rounds" && i + 1 < argc) {
      // At least one round is kept, so each figure has a sample to take a median of. A text that
      // is no number gives 0 from atoi and so one round.
      rounds = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "%s: unknown argument %s\n\n", argv[0], argv[i]);
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  // Comes before the peer, whose database lies in the folder that this constructor makes.
  auto engine = std::make_unique<TEngine>();
  // In the run's data folder, beside the engine's store, closed before that folder goes.
  auto peerOwner = std::make_unique<TPeer>(bench::FormBenchDataDir() / "peer.db");
  TPeer& peer = *peerOwner;
  TStepFigures open{"open"}, move{"move"}, write{"write"}, resize{"resize"};
  const auto note = [](TStepFigures& s, double form, double peerMs, const TCounts& c) {
    s.Form.push_back(form);
    s.Peer.push_back(peerMs);
    s.Ratio.push_back(form / peerMs);
    s.PlacedMax = std::max(s.PlacedMax, c.Placed);
    s.FieldsMax = std::max(s.FieldsMax, c.FieldsLaidOut);
  };
  std::vector<std::string> texts[2] = {StoredTexts(0), StoredTexts(1)};
  // One warm-up round, not counted.
  for (int round = -1; round < rounds; ++round) {
    TCounts counts;
    // The opening is timed by hand because FormStep needs editors that exist beforehand. Its count
    // of fields laid out therefore stays zero.
    const std::uint64_t placed = LayoutCounters().Placed;
    auto t0 = Clock::now();
    TForm form = OpenForm(*engine, engine->Objects[0]);
    const double openMs = Ms(t0);
    counts.Placed = LayoutCounters().Placed - placed;
    Check(form.Fields.size() == static_cast<std::size_t>(kAttrs), "the card holds " +
          std::to_string(form.Fields.size()) + " text fields");
    t0 = Clock::now();
    peer.Open(0, kSizes[0]);
    const double peerOpenMs = Ms(t0);
    if (round >= 0) note(open, openMs, peerOpenMs, counts);
    ExpectShown(form, texts[0]);

    // Another object: every value.
    const int other = 1;
    double ms = FormStep(form, counts, [&] {
      form.Source->GoToObject(TOMDObjAddr::CreateByID(engine->Objects[other]).get());
    });
    t0 = Clock::now();
    peer.Move(other);
    if (round >= 0) note(move, ms, Ms(t0), counts);
    ExpectShown(form, texts[other]);

    // One value written: a text field's edit ended with a new text (typed beforehand, not
    // measured), a different text field each round.
    const int attr = ((round + 1) * 37 % kAttrs) / 3 * 3;
    // The field's index above is rounded down to a multiple of 3, which makes it a text: round 0
    // gives 37 and so 36, round 5 gives 222, then 22, then 21. The round's number makes the text
    // new even when a field comes up again.
    const std::string text = "Новое значение " + std::to_string(round);
    TDEditField* field = form.Fields[static_cast<std::size_t>(attr)];
    field->Editor()->SetFocus();
    TEngine::Run();
    // Forty backspaces from the end are more than the texts used here are long, so the field is
    // empty before typing. The check below confirms that just the new text is left.
    engine->Backend->Key(plat::VK_END);
    for (int k = 0; k < 40; ++k) engine->Backend->Key(plat::VK_BACK);
    engine->Backend->TypeText(plat::AnsiToUtf8(text));
    TEngine::Run();
    Check(field->Editor()->Text().Text() == text, "the typed text is not in the field");
    ms = FormStep(form, counts, [&] { engine->Backend->Key(plat::VK_RETURN); });
    t0 = Clock::now();
    peer.Write(other, attr, text);
    // The second object keeps the written text in the store and in the peer's row, so later rounds
    // must expect it after their move.
    texts[other][static_cast<std::size_t>(attr)] = text;
    if (round >= 0) note(write, ms, Ms(t0), counts);
    Check(field->DataPart()->GetValueText() == text, "the edit's end did not write the value");
    {
      // The edit's end stored it: a new read of the store finds it.
      TReadBlock block(GlobalTransactionEngine());
      Check(ReadObjAttrStrByID(engine->Objects[other], engine->Attrs[static_cast<std::size_t>(attr)], 0) == text,
            "the edit's end did not store the value");
    }

    // The window resized in steps.
    for (std::size_t k = 1; k <= std::size(kSizes); ++k) {
      const TSize size = kSizes[k % std::size(kSizes)];
      ms = FormStep(form, counts, [&] { form.Entity->Window()->SetBounds(0, 0, size.cx, size.cy); });
      t0 = Clock::now();
      peer.Resize(size);
      if (round >= 0) note(resize, ms, Ms(t0), counts);
    }
    // A change still open on the source is ended before the form is freed. Nothing in `form` may
    // be used after that.
    if (form.Source->IsModifying()) form.Source->EndModify(false, false);
    FreeEntity(form.Entity);
    TEngine::Run();
  }

  std::printf("object form of %d text fields over a class of %d attributes, local session, "
              "%d x %d, %d rounds\n", kAttrs, kAttrs, kScreenW, kScreenH, rounds);
  std::printf("ms per step, median (spread over rounds):\n");
  for (const TStepFigures* s : {&open, &move, &write, &resize}) PrintStep(*s);
  // The median of the rounds' ratios, not the ratio of the medians. Forms of 2, 9 and 4 ms against
  // peers of 1, 3 and 4 ms give ratios 2, 3 and 1, so 2, while the medians would give 1.33.
  const double openRatio = Summarize(open.Ratio).Median;
  kr::bench::PrintAim(openRatio <= 3.0, "opening within 3x the peer", "%.2fx", openRatio);
  for (const TStepFigures* s : {&move, &write, &resize}) {
    const double r = Summarize(s->Ratio).Median;
    const std::string aim = std::string(s->Name) + " frame within 1.3x the peer";
    kr::bench::PrintAim(r <= 1.3, aim.c_str(), "%.2fx", r);
  }
  // Tests the largest count over the counted rounds, so a single round that lays out more fields
  // misses the aim.
  kr::bench::PrintAim(write.FieldsMax <= 1, "a write lays out one field at most", "%d fields",
                      write.FieldsMax);
  kr::bench::PrintAim(resize.FieldsMax == 0, "a resize lays out no field", "%d fields",
                      resize.FieldsMax);
  peerOwner.reset();
  engine.reset();
  // A missed aim is only printed and does not change the exit code. A failed check has already
  // ended the process with code 1.
  return 0;
}
