// A user's list form with a grid of 10 columns over 100,000 stored objects, opened, paged to the
// end and scrolled by the wheel in a local session, frame by frame, beside a direct cairo and
// pango program drawing the same cells from a keyset SQLite query; what it measures and its
// aims: kUsage below.
#include <cairo.h>
#include <pango/pangocairo.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/form_bench_engine.h"
#include "components/attr/dp_attr.h"
#include "components/components_module.h"
#include "components/data/data_field.h"
#include "components/design/design_forms.h"
#include "data/actions/action_registry.h"
#include "data/actions/om_actions.h"
#include "data/facade/om_global.h"
#include "data/transactions/data_starter.h"
#include "data/transactions/transaction_engine.h"
#include "data/values/atom_dates.h"
#include "datasources/base/ds_selection.h"
#include "datasources/client/cl_data_source.h"
#include "foundation/base/foundation_services.h"
#include "foundation/config/app_config.h"
#include "foundation/registry/registry.h"
#include "foundation/text/number_format.h"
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
#include "platform/gui/screen.h"
#include "platform/paths.h"
#include "runtime/base/bases.h"
#include "runtime/base/common_types.h"
#include "runtime/client/app_signals.h"
#include "runtime/client/client_application.h"
#include "runtime/client/main_form.h"
#include "runtime/omui/entity_display.h"
#include "runtime/runtime_start.h"
#include "runtime/scenario/control_interface.h"
#include "runtime/scenario/scenario_entity.h"
#include "runtime/session/client_session.h"
#include "ui/controls/desktop.h"
#include "ui/grids/cell_grid.h"

namespace {

using namespace kr;
using kr::bench::FormatFigures;
using kr::bench::Summarize;
using plat::TRect;
using plat::TSize;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// AnswerHelp, ArgValue and the unknown-argument branch of main all print this one text, so a
// change of a default, an option or an aim in main has to be made here by hand as well.
constexpr char kUsage[] = R"(Usage: form_grid_bench [--help] [--objects N] [--opens N] [--wheel N]

A class of 100,000 objects of 10 attributes (texts, numbers and dates in turn) made through the
metadata constructor in a data folder that the bench makes once per run (under KR_BENCH_DIR,
else the temporary folder; removed at the end), and the same rows in an SQLite table in that
folder. The class's list form holds a grid of 10 text columns, one per attribute; it is saved
to the users' form store and opened by a local user's session on the headless back end at
1280 x 800, as a user opens a list form. Every step runs the real road: the session, the
client data source and the server half's pages, the grid entity and its columns' attribute
parts, the grid control, the window and the screen.

The steps, one frame each:
  open     the list form opened through the session's form-open request, to its first frame
           (the grid's first page read and drawn); the form is closed after each opening;
  page     Page Down on the grid, from the first page to the last;
  wheel    one-row wheel steps down from the top: the current row moves down the page, then
           every step brings one new row at the bottom.

The peer: a program that reads the same rows from SQLite by a keyset query (the rows after the
last one it holds, in the table's order) and draws the grid's frame with cairo and pango
directly on a surface of the grid's size and layout (read from the grid once it is shown): the
header band with its captions, the visible cells with their texts clipped to the cells, the
current cell and the grid lines. Its open prepares its query, reads the first page and draws;
its page reads the next page, shapes its texts and draws; its wheel step moves the current row
or reads the one new row (shaping only that row's texts; the others keep their layouts) and
draws the frame.

The form and the peer take each step in turn; every figure is the median with its spread, and
the ratio is taken step by step. The run stops with an error when the grid does not show the
rows the peer reads.

Options:
  -h, --help        print this text and exit
  --objects N       objects in the class (default 100000)
  --opens N         openings measured (default 10)
  --wheel N         wheel steps (default 1000)

Environment:
  KR_BENCH_DIR      where the data folder is made (default: the temporary folder)

Aims:
  opening within 3x the peer's;
  each page and wheel step within 2x the peer's and within 16 ms.
)";

constexpr int kScreenW = 1280, kScreenH = 800;
// KindOf splits these by the remainder of three: attributes 0, 3, 6 and 9 are texts, 1, 4 and 7
// numbers, 2, 5 and 8 dates.
constexpr int kAttrs = 10;
// Rows per transaction, for the engine's objects and for the peer's table alike: 100,000 rows go
// in as 20 transactions.
constexpr int kFillBatch = 5000;
// Ten such columns take 1200 pixels, which stays below the 1260 at most that a 1280 pixel window
// leaves between the grid's two margins.
constexpr int kColumnW = 120;

double Ms(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// --- The values ---

enum class TKindOf { Text, Number, Date };
// The cast relies on the order of TKindOf, and AttrName's table of words follows the same order; a
// new kind has to be added to both and to the divisor.
TKindOf KindOf(int attr) { return static_cast<TKindOf>(attr % 3); }

// The number is the attribute's position plus one, so attributes of one kind still get distinct
// names: 0 gives "Текст 1" and 3 gives "Текст 4". The bytes are in the ANSI code page, as the
// engine takes them.
std::string AttrName(int attr) {
  static const char* const kinds[] = {"Текст", "Число", "Дата"};
  return std::string(kinds[attr % 3]) + " " + std::to_string(attr + 1);
}

// Object n's values: texts of a few words, numbers with two decimals, dates over 25 years.
std::string TextOf(int n, int attr) {
  // The word turns with object and attribute while the number ties the text to its row: n = 5,
  // attr = 3 picks word 8 % 6 = 2 and number 38, "Счёт 38". The result is ANSI text, which the
  // peer converts before storing.
  static const char* const kWords[] = {"Сумма", "Остаток", "Счёт", "Договор", "Поставка", "Итог"};
  return std::string(kWords[(n + attr) % 6]) + " " + std::to_string(n * 7 + attr);
}
// For n = 1 and attr = 1 the whole part is 37 + 1013 = 1050 and the fraction 2 * 0.25, so 1050.5.
// The fractions are quarters, exact in binary, so the peer's cast to double loses nothing and both
// sides can show equal texts.
long double NumberOf(int n, int attr) {
  return static_cast<long double>((n * 37 + attr * 1013) % 1000000) + ((n + attr) % 4) * 0.25L;
}
// Day numbers as the engine counts them (days after 1.1.0001): 2000 to 2024.
std::int32_t DayOf(int n, int attr) { return 730120 + (n * 13 + attr * 97) % 9000; }

[[noreturn]] void Fail(const std::string& what) { bench::FormBenchFail(what); }
void Check(bool ok, const std::string& what) { bench::FormBenchCheck(ok, what); }

// The type code must suit the setter that MakeData calls for the same kind: string, float or day.
std::int32_t AttrType(int attr) {
  switch (KindOf(attr)) {
    case TKindOf::Text: return 10;
    case TKindOf::Number: return 14;
    case TKindOf::Date: return 11;
  }
  // Reached only by a value outside the enum, which KindOf does not give for an attribute number
  // of 0 or more.
  return 10;
}

// The registered class of exactly that name; nil when the list holds none.
TClass RegisteredClassNamed(const TClassList& list, std::string_view name) {
  for (int i = 0; i < list.Count(); ++i) {
    if (list.ClassAt(i)->ClassName() == name) return list.ClassAt(i);
  }
  return nullptr;
}

// The text stays "?" where /proc/loadavg cannot be opened or read, so the report is still printed.
std::string LoadAverage() {
  std::string load = "?";
  if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
    char text[64] = {};
    if (std::fgets(text, sizeof text, f)) {
      load = text;
      // The 1, 5 and 15 minute averages.
      std::size_t end = 0;
      // Each turn finds the next space. In "0.52 0.58 0.59 1/467 12345" the finds are at 4, 9 and
      // 14, and the cut at 14 leaves the three averages. With fewer than three spaces end becomes
      // npos and the line stays whole.
      for (int field = 0; field < 3 && end != std::string::npos; ++field) end = load.find(' ', end + 1);
      if (end != std::string::npos) load.resize(end);
    }
    std::fclose(f);
  }
  return load;
}

// --- The engine, its data folder and the list form ---

// A data folder made for the run (removed at the end), the program's modules up to the form
// components as its start composes them, the class with its objects, its list form with the
// grid's columns in the users' form store, and a local user's session on the headless back end.
class TEngine : public bench::TFormBenchEngine {
 public:
  // The order matters: MakeData leaves the class and the address of its list form, the session is
  // started over that data, and SaveList needs both the session and the address to open the form.
  explicit TEngine(int objects)
      : TFormBenchEngine("form_grid_bench", ConfigText, TSize{kScreenW, kScreenH}),
        Objects(objects) {
    Check(RegisteredClassNamed(ScenarioEntityClassList(), kListFormGridClass) != nullptr,
          "the grid entity is not registered");
    // SaveList creates its columns from this class, so a missing registration ends the run here
    // with a clear message, before any data is made.
    Check(RegisteredClassNamed(ScenarioEntityClassList(), "TDGridEdit") != nullptr,
          "the grid's text column is not registered");
    // Only the making of the engine's data is timed here; the session's start, the saving of the
    // form and the peer's table are outside this figure.
    const Clock::time_point start = Clock::now();
    MakeData();
    FillSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    StartSession();
    SaveList();
  }

  // The store's and the sessions' settings at the program's defaults (sized for large classes),
  // every folder inside the data folder.
  static std::string ConfigText(const std::string& d) {
    // Static because it is handed to the base class's constructor, which runs before the members
    // of TEngine exist; the data folder therefore comes in as an argument.
    return "[meta]\npath=" + d + "/meta\nServerUpdatePath=" + d + "/update\n[blobs]\npath=" + d +
           "/blobs\n[standart_store]\nworkpath=" + d + "/krs/WorkArea\n[scenario]\npath=" + d +
           "/scenario\n";
  }

  // The list form through the session's form-open request and its sources' first read, as a
  // user's form is opened by a form call.
  TDesignForm* OpenList() {
    TFormLoadParams request;
    // The request gets a copy, so List stays with the engine and serves every later opening.
    request.SetValue(List->Clone());
    Session()->RegisterForm(request);
    // The session leaves the opened form in the request. The cast gives null when there is no form
    // or one of another kind; the null is returned, and both callers check it.
    auto* form = dynamic_cast<TDesignForm*>(request.Entity);
    if (form) form->RefreshFirst();
    return form;
  }

  int Objects;
  std::int32_t Class = 0;
  // The ids that the metadata constructor gave, in creation order: index a here is the same a that
  // KindOf, TextOf, NumberOf and DayOf take, and later the grid's column a.
  std::vector<std::int32_t> Attrs;
  std::unique_ptr<TOMFormAddr> List;
  double FillSeconds = 0;

 private:
  // The class made through the metadata constructor, its objects stored in batches, the list
  // form declared.
  void MakeData() {
    // Data services run in local mode only for the length of this method. They are stopped at its
    // end, before the constructor starts the user's session on the same folder.
    DataStarter().StartInMode(kStartModeLocal, kDesignerUserKind, 3);
    TMetaConstructor& mc = *GetCurrentMetaConstructor();
    mc.BeginAlteration();
    Class = mc.CreateType("Документ", tkClass, 31)->IDT;
    for (int a = 0; a < kAttrs; ++a) {
      Attrs.push_back(mc.CreateAttr(Class, AttrName(a), 0, 0, {}, 0, 0, 0, "", PhysSingle, AttrType(a))->IDA);
    }
    mc.EndAlteration(true);
    // The wait comes before the declaration is written to a record and applied, so the new class
    // is saved first.
    mc.WaitForSave();
    PCellTree record = TomDeclarationKeeper::SaveToRecord(*mc.GetDeclaration());
    // The transaction engine has to receive the new declaration before the filling, which looks
    // the class up by id in the engine's current declaration. The record belongs to this method
    // and is freed right after.
    QApplyNewMeta(GlobalTransactionEngine(), record);
    FreeCellAndNil(record);
    TTransactionBlocks& blocks = GlobalTransactionEngine();
    for (int first = 0; first < Objects; first += kFillBatch) {
      // Looked up again for every batch, from the declaration current at that moment, so no
      // reference is carried from one write block to the next.
      const TType& type = *blocks.CurrentDeclaration()->TypeByIDT(Class);
      TWriteBlock block(blocks);
      // The min cuts the last batch short when the count is no multiple of 5000: with 12,000
      // objects the third batch covers 10,000 to 11,999.
      for (int n = first; n < std::min(Objects, first + kFillBatch); ++n) {
        TObjId id = 0;
        // The setters below take only an attribute id, an index and a value, no object id, so they
        // must follow the creation of the object they fill, before the next one is created.
        Check(QCreateObject(type, &id), "create");
        for (int a = 0; a < kAttrs; ++a) {
          const std::int32_t ida = Attrs[static_cast<std::size_t>(a)];
          bool ok = false;
          switch (KindOf(a)) {
            case TKindOf::Text: ok = QSetStrValue(ida, 0, TextOf(n, a)); break;
            case TKindOf::Number: ok = QSetFloatValue(ida, 0, NumberOf(n, a)); break;
            case TKindOf::Date: ok = QSetDayValue(ida, 0, DayOf(n, a)); break;
          }
          Check(ok, "a value of " + AttrName(a));
        }
      }
      block.End(true);
    }
    OMGlobal().Open(1, {});  // the users' form store
    TOMType* type = OMGlobal().TypeByIDT(Class);
    Check(type != nullptr, "the class is not in the object model");
    List = CreateTypeForm(*type, "Список документов", ftClass, fkList);
    Check(List != nullptr, "the list form is not made");
    OMGlobal().Close();
    DataStarter().Stop();
  }
  // The list form opens with its grid; the grid gets one text column per attribute, each over
  // its attribute's part and 120 pixels wide, and the form is saved as a designer leaves it.
  void SaveList() {
    TDesignForm* form = OpenList();
    Check(form != nullptr && form->Window() != nullptr, "the list form does not open");
    // The window gets its full size and the loop runs before the client rectangle is read, because
    // the grid's bounds are computed from that rectangle.
    form->Window()->SetBounds(0, 0, kScreenW, kScreenH);
    Run();
    TCustomScenarioEntity* grid = FindGrid(form);
    Check(grid != nullptr && grid->ControlInterface() != nullptr, "the list form has no grid");
    // The grid fills the window's client area but for a margin of 10.
    const TRect client = form->Window()->ClientPanel()->GetContentRect();
    // In a client area 1280 wide that starts at 0, the grid runs from 10 to 1270.
    grid->ControlInterface()->SetBoundsRect(
        {client.Left + 10, client.Top + 10, client.Right - 10, client.Bottom - 10});
    TClass columnClass = RegisteredClassNamed(ScenarioEntityClassList(), "TDGridEdit");
    for (int a = 0; a < kAttrs; ++a) {
      std::unique_ptr<TCustomScenarioEntity> made = columnClass->CreateAs<TCustomScenarioEntity>();
      auto* column = dynamic_cast<TEditableDataFieldCustom*>(made.get());
      Check(column != nullptr, "the text column is no data field");
      // The grid takes the column over from the unique_ptr here; `column` points to the same
      // object and stays usable for the calls below.
      grid->InsertComponent(made.release());
      column->SetParentEntity(grid);
      // The column reads from the grid's own source, and its data part names the attribute. Both
      // are set before the view is built.
      column->SetDataSource(grid->DataSource());
      column->SetDataPart(TDPAttr::CreateFor(TOMAttrAddr(Class, Attrs[static_cast<std::size_t>(a)], 0)));
      column->BuildView();
      column->ShowView();
      // Only the width is changed; position and height are passed back as the grid set them. A
      // control that is no TGridColumn is left at its own width, without an error.
      if (auto* header = dynamic_cast<TGridColumn*>(column->GetControl())) {
        header->SetBounds(header->Left(), header->Top(), kColumnW, header->Height());
      }
    }
    Run();
    // Saving comes before the form is freed. The later openings go through OpenList again, and
    // their grid is expected to show the ten columns added here.
    form->SaveForm();
    FreeEntity(form);
    Run();
  }

 public:
  static TCustomScenarioEntity* FindGrid(TCustomScenarioEntity* form) {
    // Looks at the form's direct children only and returns the first match; a grid nested deeper
    // gives null.
    for (int i = 0; i < form->GetChildCount(); ++i) {
      TCustomScenarioEntity* child = form->GetChild(i);
      if (child->ClassType().ClassName() == kListFormGridClass) return child;
    }
    return nullptr;
  }
};

// The open list form, its source and its grid.
struct TListForm {
  // None of these pointers is owned by the struct. CloseForm frees the entity and then clears the
  // whole struct, so a closed form leaves no stale pointer behind.
  TDesignForm* Entity = nullptr;
  TClDataSource* Source = nullptr;
  TCustomScenarioEntity* Grid = nullptr;
  TKRCellGrid* Control = nullptr;
};

// Each missing part ends the run with its own message, so callers use all four pointers without
// testing them.
TListForm FindParts(TDesignForm* entity) {
  TListForm f;
  f.Entity = entity;
  Check(entity != nullptr, "the list form does not open");
  f.Source = dynamic_cast<TClDataSource*>(entity->DataSource());
  Check(f.Source != nullptr, "the list form has no client source");
  f.Grid = TEngine::FindGrid(entity);
  Check(f.Grid != nullptr, "the list form has no grid");
  f.Control = dynamic_cast<TKRCellGrid*>(f.Grid->GetControl());
  Check(f.Control != nullptr, "the grid has no cell grid control");
  return f;
}

// --- The peer ---

// The grid's layout as shown, for the peer to draw the same frame.
struct TLayout {
  int Width = 0, Height = 0;
  int HeaderHeight = 0, RowHeight = 0, Rows = 0;
  // Parallel lists with one entry per grid column, in the grid's order; the peer indexes them by
  // attribute number too, which is why main checks that there are kAttrs of them.
  std::vector<int> ColumnX, ColumnW;
  std::vector<std::string> Captions;
};

TLayout LayoutOf(TKRCellGrid& grid) {
  TLayout l;
  const TRect body = grid.BodyRect();
  // The right and bottom edges are taken, not the extent of the rectangle, so the peer's surface
  // starts at the control's origin and column positions can be used on it unchanged.
  l.Width = body.Right;
  l.Height = body.Bottom;
  l.HeaderHeight = grid.HeaderBandHeight();
  l.RowHeight = grid.RowHeight();
  l.Rows = grid.RowCount();
  for (int c = 0; c < grid.ColumnCount(); ++c) {
    TGridColumn* column = grid.GetColumn(c);
    l.ColumnX.push_back(column->Left());
    l.ColumnW.push_back(column->Width());
    l.Captions.push_back(column->Caption().Text());
  }
  return l;
}

// The texts of a row as the peer shows them: its own formatting of the stored values.
std::string PeerNumberText(double value) {
  char text[64];
  // Ten decimals, then trailing zeros go: 1050.5 is printed as "1050.5000000000", cut to "1050.5"
  // and returned as "1050,5". For 1050 the stripping stops at the point, which is then dropped, so
  // the zero of "1050" is kept.
  std::snprintf(text, sizeof text, "%.10f", value);
  std::string s = text;
  while (s.size() > 1 && s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  // The decimal comma is needed because ExpectSamePage compares this text with the grid's cell
  // character by character.
  for (char& c : s) {
    if (c == '.') c = ',';
  }
  return s;
}
// A day number (days after 1.1.0001) as "dd.mm.yyyy" (the civil calendar from days).
std::string PeerDateText(std::int64_t day) {
  // Day 730314 (object 0, attribute 2) gives z = 730620, era 5 and doe 135, so yoe 0 and doy 135;
  // then mp = 677 / 153 = 4, day 135 - 122 + 1 = 14, month 7, year 2000: "14.07.2000".
  std::int64_t z = day - 719162 + 719468;  // to days since 1.3.0000 through 1.1.1970
  // Integer division rounds towards zero, so the shift by 146096 makes negative days round down to
  // the right 400-year era.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // Years are counted from March, which puts a leap day at the very end of its year; the three
  // terms take out the leap days of 4, 100 and 400 years before dividing by 365.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February belong to the year that began the March before, so they need one year
  // more.
  const int y = static_cast<int>(yoe + era * 400 + (m <= 2));
  char text[32];
  std::snprintf(text, sizeof text, "%02d.%02d.%04d", d, m, y);
  return text;
}

class TPeer {
 public:
  TPeer(const fs::path& file, int objects) {
    Check(sqlite3_open(file.c_str(), &FDb) == SQLITE_OK, "the peer's database");
    // With synchronous=FULL SQLite syncs the log at every commit; the rows below are therefore
    // grouped into transactions instead of being committed one by one.
    Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL");
    std::string create = "CREATE TABLE doc(id INTEGER PRIMARY KEY";
    std::string insert = "INSERT INTO doc VALUES(?";
    // Both statements grow in one loop so that columns and parameters stay in step: parameter 1 is
    // the id, and attribute a is parameter a + 2.
    for (int a = 0; a < kAttrs; ++a) {
      const char* type = KindOf(a) == TKindOf::Text ? " TEXT" : KindOf(a) == TKindOf::Number ? " REAL" : " INTEGER";
      create += ", a" + std::to_string(a) + type;
      insert += ", ?";
    }
    Exec(create + ")");
    sqlite3_stmt* put = nullptr;
    // Prepared only after the table is created, since SQLite resolves the table's name when it
    // compiles the statement.
    sqlite3_prepare_v2(FDb, (insert + ")").c_str(), -1, &put, nullptr);
    for (int first = 0; first < objects; first += kFillBatch) {
      Exec("BEGIN");
      for (int n = first; n < std::min(objects, first + kFillBatch); ++n) {
        // Ids run from 1, so an FLastId of 0 stands before the first row and the first page needs
        // no query of its own.
        sqlite3_bind_int(put, 1, n + 1);
        for (int a = 0; a < kAttrs; ++a) {
          switch (KindOf(a)) {
            case TKindOf::Text: {
              const std::string utf8 = plat::AnsiToUtf8(TextOf(n, a));
              // SQLITE_TRANSIENT makes SQLite copy the bytes at once; utf8 is gone by the time the
              // statement is stepped.
              sqlite3_bind_text(put, a + 2, utf8.c_str(), -1, SQLITE_TRANSIENT);
              break;
            }
            case TKindOf::Number: sqlite3_bind_double(put, a + 2, static_cast<double>(NumberOf(n, a))); break;
            case TKindOf::Date: sqlite3_bind_int(put, a + 2, DayOf(n, a)); break;
          }
        }
        Check(sqlite3_step(put) == SQLITE_DONE, "the peer's rows");
        sqlite3_reset(put);
      }
      Exec("COMMIT");
    }
    sqlite3_finalize(put);
  }
  ~TPeer() {
    // The prepared query must be finalized first: sqlite3_close refuses to close a connection that
    // still has statements. After Release this finds nothing left to free.
    Close();
    sqlite3_close(FDb);
  }

  // The grid's layout and font: made once, as the program starts.
  void SetLayout(const TLayout& layout) {
    // Must run before the first Open, because text layouts are created from the cairo context and
    // the font made here. It is called once; a second call would replace the handles without
    // freeing them.
    FLayout = layout;
    FSurface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, layout.Width, layout.Height);
    FCr = cairo_create(FSurface);
    FFont = pango_font_description_from_string("Liberation Sans");
    // An absolute size is in device units, so the font is 11 pixels high whatever the resolution
    // setting.
    pango_font_description_set_absolute_size(FFont, 11 * PANGO_SCALE);
  }

  // The list opened: the query prepared, the first page read and shaped, the frame drawn.
  void Open() {
    // A repeated opening starts from nothing: rows, captions, query and read position of the last
    // one are dropped, so each measured opening does the full work.
    Close();
    std::string select = "SELECT id";
    for (int a = 0; a < kAttrs; ++a) select += ", a" + std::to_string(a);
    // The query starts after an id and not at an offset, so SQLite seeks in the primary key and a
    // page near the end costs about as much as the first.
    select += " FROM doc WHERE id > ? ORDER BY id LIMIT ?";
    Check(sqlite3_prepare_v2(FDb, select.c_str(), -1, &FSelect, nullptr) == SQLITE_OK, "the peer's query");
    for (const std::string& caption : FLayout.Captions) FCaptions.push_back(NewLayout(plat::AnsiToUtf8(caption)));
    FCurrent = 0;
    Read(FLayout.Rows);
    Draw();
  }
  // Can be called repeatedly, as Open, Release and the destructor do. Resetting FLastId makes the
  // next reading start at the first row; FCurrent is reset by Open.
  void Close() {
    for (TRow& row : FRows) FreeRow(row);
    FRows.clear();
    for (PangoLayout* l : FCaptions) g_object_unref(l);
    FCaptions.clear();
    if (FSelect) sqlite3_finalize(FSelect);
    FSelect = nullptr;
    FLastId = 0;
  }
  // Page Down: the current row moves down by a page's rows; rows past the page are read.
  void Page() { MoveBy(FLayout.Rows); }
  // One wheel step: the current row moves down by one row.
  void Wheel() { MoveBy(1); }
  // The texts of the page's rows (UTF-8).
  std::vector<std::vector<std::string>> PageTexts() const {
    std::vector<std::vector<std::string>> texts;
    for (const TRow& row : FRows) texts.push_back(row.Texts);
    return texts;
  }
  int Current() const { return FCurrent; }

 private:
  struct TRow {
    // Texts are kept beside their layouts only for the comparison with the grid; drawing uses the
    // layouts. The layout pointers carry one reference each, which FreeRow gives back, so a row
    // must not be copied and freed twice.
    std::vector<std::string> Texts;
    std::vector<PangoLayout*> Layouts;
  };

  void Exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(FDb, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      Fail("the peer's " + sql + ": " + (error ? error : ""));
    }
  }
  // The caller owns the returned layout and must unref it. Ellipsizing takes effect only once a
  // width is set, which Read does for cells; captions get none and are merely clipped.
  PangoLayout* NewLayout(const std::string& utf8) {
    PangoLayout* l = pango_cairo_create_layout(FCr);
    pango_layout_set_font_description(l, FFont);
    pango_layout_set_ellipsize(l, PANGO_ELLIPSIZE_END);
    pango_layout_set_single_paragraph_mode(l, TRUE);
    pango_layout_set_text(l, utf8.data(), static_cast<int>(utf8.size()));
    return l;
  }
  static void FreeRow(TRow& row) {
    for (PangoLayout* l : row.Layouts) g_object_unref(l);
    row.Layouts.clear();
  }
  // The current row moves down by `rows`: within the page only the current row changes; past
  // it, the rows up to the new current row are read (as far as the list goes) and the page
  // ends with it.
  void MoveBy(int rows) {
    const int held = static_cast<int>(FRows.size());
    // With 30 rows held and the current row 0, a wheel step just sets it to 1. Page Down asks for
    // row 30, which is not held, and goes to the branch below.
    if (FCurrent + rows < held) {
      FCurrent += rows;
    } else {
      // Counts the rows missing below the page. From row 0 of 30, Page Down reads 0 + 30 - 29 = 1
      // row; from row 29 it reads 30. At the end of the list fewer rows or none come, and the
      // current row stops at the last one held.
      Read(FCurrent + rows - (held - 1));
      FCurrent = static_cast<int>(FRows.size()) - 1;
    }
    Draw();
  }
  // Up to `count` rows after the last one held, shaped; the oldest go so that a page stays.
  void Read(int count) {
    sqlite3_bind_int64(FSelect, 1, FLastId);
    sqlite3_bind_int(FSelect, 2, count);
    while (sqlite3_step(FSelect) == SQLITE_ROW) {
      TRow row;
      // Moved on with every row, so the next call continues right after the last row read, also
      // when fewer than `count` came.
      FLastId = sqlite3_column_int64(FSelect, 0);
      for (int a = 0; a < kAttrs; ++a) {
        std::string text;
        switch (KindOf(a)) {
          // SQLite's pointer is valid only until the next step, so the text is copied into the
          // string here.
          case TKindOf::Text: text = reinterpret_cast<const char*>(sqlite3_column_text(FSelect, a + 1)); break;
          case TKindOf::Number: text = PeerNumberText(sqlite3_column_double(FSelect, a + 1)); break;
          case TKindOf::Date: text = PeerDateText(sqlite3_column_int64(FSelect, a + 1)); break;
        }
        PangoLayout* l = NewLayout(text);
        // Leaves 4 pixels on each side, matching the offset in Text: a 120 pixel column gives its
        // text 112 pixels, and longer text ends in an ellipsis.
        pango_layout_set_width(l, (FLayout.ColumnW[static_cast<std::size_t>(a)] - 8) * PANGO_SCALE);
        row.Layouts.push_back(l);
        row.Texts.push_back(std::move(text));
      }
      FRows.push_back(std::move(row));
    }
    // Ends the reading, so that the same statement can take new parameters at the next call.
    sqlite3_reset(FSelect);
    // Runs after the new rows are in, so a step of one row drops exactly one from the top, and a
    // full page replaces all that were held.
    while (static_cast<int>(FRows.size()) > FLayout.Rows) {
      FreeRow(FRows.front());
      FRows.pop_front();
    }
  }
  void Text(PangoLayout* l, int x, int y, int w, int h, double grey) {
    int tw = 0, th = 0;
    pango_layout_get_pixel_size(l, &tw, &th);
    // A clip in cairo can only be narrowed, so it is set between save and restore; without that
    // each cell would be cut by the cells drawn before it.
    cairo_save(FCr);
    cairo_rectangle(FCr, x, y, w, h);
    cairo_clip(FCr);
    cairo_set_source_rgb(FCr, grey, grey, grey);
    cairo_move_to(FCr, x + 4, y + (h - th) / 2);
    pango_cairo_show_layout(FCr, l);
    cairo_restore(FCr);
  }
  void Draw() {
    cairo_t* cr = FCr;
    const TLayout& g = FLayout;
    // The whole frame is painted anew at each step, which also wipes the former current cell.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    // Header band and captions.
    cairo_set_source_rgb(cr, 0.88, 0.88, 0.88);
    cairo_rectangle(cr, 0, 0, g.Width, g.HeaderHeight);
    cairo_fill(cr);
    for (std::size_t c = 0; c < FCaptions.size(); ++c) {
      // The last pixel of width and height is left free for the grid lines drawn at the end.
      Text(FCaptions[c], g.ColumnX[c], 0, g.ColumnW[c] - 1, g.HeaderHeight - 1, 0);
    }
    // The current cell (first column of the current row), then the texts.
    for (std::size_t r = 0; r < FRows.size(); ++r) {
      const int y = g.HeaderHeight + static_cast<int>(r) * g.RowHeight;
      if (static_cast<int>(r) == FCurrent) {
        cairo_set_source_rgb(cr, 0.16, 0.41, 0.88);
        cairo_rectangle(cr, g.ColumnX[0], y, g.ColumnW[0] - 1, g.RowHeight - 1);
        cairo_fill(cr);
      }
      // The text is white only in column 0 of the current row, where the blue cell lies under it,
      // and black elsewhere.
      for (std::size_t c = 0; c < FRows[r].Layouts.size(); ++c) {
        Text(FRows[r].Layouts[c], g.ColumnX[c], y, g.ColumnW[c] - 1, g.RowHeight - 1,
             static_cast<int>(r) == FCurrent && c == 0 ? 1 : 0);
      }
    }
    // Grid lines.
    cairo_set_source_rgb(cr, 0.75, 0.75, 0.75);
    cairo_set_line_width(cr, 1);
    const int bottom = g.HeaderHeight + g.Rows * g.RowHeight;
    for (std::size_t c = 0; c < g.ColumnX.size(); ++c) {
      // A line of width 1 is centred on its coordinate, so the half pixel makes it fill one pixel
      // column: a column at 0 of width 120 gets its line at 119.5, which covers pixel 119.
      const double x = g.ColumnX[c] + g.ColumnW[c] - 0.5;
      cairo_move_to(cr, x, 0);
      cairo_line_to(cr, x, bottom);
    }
    // One line more than there are rows: the first closes the header band, the last the bottom
    // row.
    for (int r = 0; r <= g.Rows; ++r) {
      const double y = g.HeaderHeight + r * g.RowHeight - 0.5;
      cairo_move_to(cr, 0, y);
      cairo_line_to(cr, g.Width, y);
    }
    // All lines form one path and are stroked together, not one by one.
    cairo_stroke(cr);
    cairo_surface_flush(FSurface);
  }

  sqlite3* FDb = nullptr;
  sqlite3_stmt* FSelect = nullptr;
  TLayout FLayout;
  cairo_surface_t* FSurface = nullptr;
  cairo_t* FCr = nullptr;
  PangoFontDescription* FFont = nullptr;
  std::vector<PangoLayout*> FCaptions;
  // A deque because rows are added at the back and dropped from the front.
  std::deque<TRow> FRows;
  std::int64_t FLastId = 0;
  // Index within FRows, not within the table, which makes it comparable with the CurrentIndex of
  // the form's source.
  int FCurrent = 0;

 public:
  void Release() {
    // Layouts and query go before the font and the context they were made with. The null tests
    // allow a call without SetLayout, and the cleared pointers a second call.
    Close();
    if (FFont) pango_font_description_free(FFont);
    if (FCr) cairo_destroy(FCr);
    if (FSurface) cairo_surface_destroy(FSurface);
    FFont = nullptr;
    FCr = nullptr;
    FSurface = nullptr;
  }
};

// --- The steps ---

TListForm OpenForm(TEngine& engine) {
  TListForm f = FindParts(engine.OpenList());
  // Part of the measured opening: without it the timing would end before the form's pending work
  // is done.
  TEngine::Run();
  return f;
}

void CloseForm(TListForm& f) {
  // A modification still open on the source is ended before the form is freed.
  if (f.Source->IsModifying()) f.Source->EndModify(false, false);
  FreeEntity(f.Entity);
  TEngine::Run();
  f = TListForm{};
}

// The grid's texts of a row (UTF-8), as its cells hold them.
std::vector<std::string> GridRowTexts(TKRCellGrid& grid, int row) {
  std::vector<std::string> texts;
  for (int c = 0; c < grid.ColumnCount(); ++c) {
    TGridCell* cell = grid.GetCell({c, row});
    // Cells hold ANSI text and the peer UTF-8, hence the conversion. A missing cell gets a text
    // that no row of the peer has, so the comparison reports it.
    texts.push_back(cell ? plat::AnsiToUtf8(cell->GetTextContainer()->Text()) : std::string("<no cell>"));
  }
  return texts;
}

// Every row the grid shows holds the peer's texts (only the rows a step refilled are new, so
// a row left stale shows here).
void ExpectSamePage(TKRCellGrid& grid, const TPeer& peer, const std::string& where) {
  const std::vector<std::vector<std::string>> read = peer.PageTexts();
  // The counts are compared first, because the loop below indexes the peer's rows by the grid's
  // row numbers.
  Check(grid.RowCount() == static_cast<int>(read.size()),
        "after " + where + " the grid shows " + std::to_string(grid.RowCount()) + " rows, the peer " +
            std::to_string(read.size()));
  for (int r = 0; r < grid.RowCount(); ++r) {
    const std::vector<std::string> shown = GridRowTexts(grid, r);
    const std::vector<std::string>& expected = read[static_cast<std::size_t>(r)];
    if (shown == expected) continue;
    std::string what = "after " + where + " the grid's row " + std::to_string(r) + " is:";
    for (const std::string& t : shown) what += " [" + t + "]";
    what += "; the peer's:";
    for (const std::string& t : expected) what += " [" + t + "]";
    // The message is UTF-8 already; Fail converts 1251, so it goes out as it is.
    std::fprintf(stderr, "form_grid_bench: %s\n", what.c_str());
    Fail("the grid does not show the peer's rows");
  }
}

struct TStepFigures {
  const char* Name;
  std::vector<double> Form, Peer, Ratio;
  // Keeps the two times of one step together, so the ratio is formed per step. A peer time of 0 on
  // the clock gives the ratio 0 instead of a division by zero.
  void Note(double form, double peer) {
    Form.push_back(form);
    Peer.push_back(peer);
    Ratio.push_back(peer > 0 ? form / peer : 0);
  }
};

void PrintStep(const TStepFigures& s) {
  std::printf("  %-6s form  %s\n", s.Name, FormatFigures(Summarize(s.Form), 3).c_str());
  std::printf("         peer  %s\n", FormatFigures(Summarize(s.Peer), 3).c_str());
  std::printf("         ratio %s\n", FormatFigures(Summarize(s.Ratio), 2).c_str());
}

// Moves i on to the value, so main's loop does not take it for an option. Text that is no number
// and values below 1 become 1; a missing value ends the program with code 2.
int ArgValue(int argc, char** argv, int& i) {
  if (i + 1 >= argc) {
    std::fprintf(stderr, "%s: %s needs a number\n\n%s", argv[0], argv[i], kUsage);
    std::exit(2);
  }
  return std::max(1, std::atoi(argv[++i]));
}

}  // namespace

int main(int argc, char** argv) {
  // Comes first, so that asking for help makes no data folder.
  kr::bench::AnswerHelp(argc, argv, kUsage);
  int objects = 100000, opens = 10, wheelSteps = 1000;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--objects") {
      objects = ArgValue(argc, argv, i);
    } else if (arg == "--opens") {
      opens = ArgValue(argc, argv, i);
    } else if (arg == "--wheel") {
      wheelSteps = ArgValue(argc, argv, i);
    } else {
      std::fprintf(stderr, "%s: unknown argument %s\n\n", argv[0], argv[i]);
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  const std::string loadBefore = LoadAverage();
  auto engine = std::make_unique<TEngine>(objects);
  // Built after the engine, whose data folder holds the peer's database file.
  auto peerOwner = std::make_unique<TPeer>(bench::FormBenchDataDir() / "peer.db", objects);
  TPeer& peer = *peerOwner;

  // The grid's layout as the first opening shows it, for the peer.
  TListForm form = OpenForm(*engine);
  const TLayout layout = LayoutOf(*form.Control);
  // The peer draws kAttrs columns and pages by the number of rows, so a layout with other columns
  // or without rows would make every later step meaningless.
  Check(layout.Rows > 0 && layout.ColumnW.size() == static_cast<std::size_t>(kAttrs),
        "the grid shows " + std::to_string(layout.Rows) + " rows of " +
            std::to_string(layout.ColumnW.size()) + " columns");
  peer.SetLayout(layout);
  peer.Open();
  ExpectSamePage(*form.Control, peer, "the opening");
  CloseForm(form);

  TStepFigures open{"open"}, page{"page"}, wheel{"wheel"};
  // Openings: one warm-up, not counted.
  for (int round = -1; round < opens; ++round) {
    auto t0 = Clock::now();
    form = OpenForm(*engine);
    const double formMs = Ms(t0);
    t0 = Clock::now();
    peer.Open();
    const double peerMs = Ms(t0);
    if (round >= 0) open.Note(formMs, peerMs);
    ExpectSamePage(*form.Control, peer, "an opening");
    // The form of the last opening is left open: the page steps below continue with it and with
    // the peer's page at the same place.
    if (round + 1 < opens) CloseForm(form);
  }

  // Page Down from the first page to the last.
  form.Control->SetFocus();
  TEngine::Run();
  // A bound for a source that never reports its end. With 100,000 objects and 30 rows in view it
  // is 3336, while 3334 steps reach the last row: the first brings 1 new row, the others 30.
  const int maxPages = objects / layout.Rows + 3;
  for (int step = 0; step < maxPages; ++step) {
    // The source's navigation flags tell whether rows follow the current page; the loop ends once
    // the bit for rows after is clear.
    const bool lastPage = (form.Source->Selection().Navigation & kDSNavAfter) == 0;
    if (lastPage) break;
    auto t0 = Clock::now();
    engine->Backend->Key(plat::VK_NEXT);
    TEngine::Run();
    const double formMs = Ms(t0);
    t0 = Clock::now();
    peer.Page();
    page.Note(formMs, Ms(t0));
    // Both are positions within the page. Together with the comparison of texts this shows that
    // the two sides took the same step, which the ratio relies on; both checks lie outside the
    // timed parts.
    Check(form.Source->Selection().CurrentIndex == peer.Current(),
          "after page step " + std::to_string(step + 1) + " the current row is " +
              std::to_string(form.Source->Selection().CurrentIndex) + ", the peer's " +
              std::to_string(peer.Current()));
    ExpectSamePage(*form.Control, peer, "page step " + std::to_string(step + 1));
  }
  // When all objects fit on one page there is nothing to page through, and the run ends here
  // instead of summarizing an empty list.
  Check(!page.Form.empty(), "no page step was taken");
  CloseForm(form);

  // Wheel steps down from the top: the wheel's forward sign is the one that moves the current
  // row off the first object (the other does nothing there).
  form = OpenForm(*engine);
  peer.Open();
  const plat::TRect body = form.Control->BodyRect();
  // The wheel is sent to a screen position, so a point 40 pixels inside the grid's body is
  // converted from the control's coordinates.
  const plat::TPoint inGrid = form.Control->ClientToScreen({body.Left + 40, body.Top + 40});
  int forward = 120;
  {
    const int before = form.Source->Selection().CurrentIndex;
    engine->Backend->Wheel(inGrid, forward);
    TEngine::Run();
    // An unchanged index means the first try went up from the top row, so the sign is turned and
    // kept for all later steps.
    if (form.Source->Selection().CurrentIndex == before) {
      forward = -forward;
      engine->Backend->Wheel(inGrid, forward);
      TEngine::Run();
    }
    Check(form.Source->Selection().CurrentIndex == before + 1, "the wheel does not move the current row");
    // The peer takes the trial step as well, so both stand on row 1 when the measuring starts;
    // this step is not timed.
    peer.Wheel();
  }
  // Starts at 1 because the trial step was the first: 1000 wheel steps give 999 measured ones.
  for (int step = 1; step < wheelSteps; ++step) {
    auto t0 = Clock::now();
    engine->Backend->Wheel(inGrid, forward);
    TEngine::Run();
    const double formMs = Ms(t0);
    t0 = Clock::now();
    peer.Wheel();
    wheel.Note(formMs, Ms(t0));
    Check(form.Source->Selection().CurrentIndex == peer.Current(),
          "after wheel step " + std::to_string(step + 1) + " the current row is " +
              std::to_string(form.Source->Selection().CurrentIndex) + ", the peer's " +
              std::to_string(peer.Current()));
    ExpectSamePage(*form.Control, peer, "wheel step " + std::to_string(step + 1));
  }
  CloseForm(form);
  const std::string loadAfter = LoadAverage();

  std::printf("list form with a grid of %d columns over %d objects, local session, %d x %d, "
              "%d rows in view\n", kAttrs, objects, kScreenW, kScreenH, layout.Rows);
  std::printf("data made in %.1f s; load average before %s, after %s\n", engine->FillSeconds,
              loadBefore.c_str(), loadAfter.c_str());
  std::printf("ms per step, median (spread over the steps):\n");
  for (const TStepFigures* s : {&open, &page, &wheel}) PrintStep(*s);
  // The median of the ratios of single steps, which need not equal the ratio of the two medians
  // printed above.
  const double openRatio = Summarize(open.Ratio).Median;
  kr::bench::PrintAim(openRatio <= 3.0, "opening within 3x the peer", "%.2fx", openRatio);
  for (const TStepFigures* s : {&page, &wheel}) {
    const double r = Summarize(s->Ratio).Median;
    const double ms = Summarize(s->Form).Median;
    std::string aim = std::string(s->Name) + " step within 2x the peer";
    kr::bench::PrintAim(r <= 2.0, aim.c_str(), "%.2fx", r);
    aim = std::string(s->Name) + " step within 16 ms";
    kr::bench::PrintAim(ms <= 16.0, aim.c_str(), "%.2f ms", ms);
  }
  // The peer goes before the engine: its database file lies in the data folder, which is removed
  // at the end, so the connection is closed first.
  peer.Release();
  peerOwner.reset();
  engine.reset();
  return 0;
}
