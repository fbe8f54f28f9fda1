// An object form of 200 text fields opened, moved to another object, given one new value and
// resized, frame by frame, against cairo and pango drawing the same frames and texts from one
// SQLite row; what it measures and its aims: kUsage below.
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

#include "bench/bench_support.h"
#include "data/values/atom_dates.h"
#include "data/values/atom_values.h"
#include "platform/codepage.h"
#include "platform/gui/application.h"
#include "platform/gui/headless.h"
#include "platform/gui/screen.h"
#include "ui/controls/captioned_form.h"
#include "ui/controls/desktop.h"
#include "ui/controls/image_panel.h"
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

constexpr char kUsage[] = R"(Usage: form_fields_bench [--help] [--rounds N]

An object form of 200 text fields over a class of 200 attributes (texts, numbers and dates in
turn), each field with its caption label, in five columns of 40 rows, in the designer form's
window (a captioned form with its client panel, its fields placed by their stored bounds, as a
loaded form places them) on a 1280 x 800 screen of the headless back end. A field is the text
field's editor (the data editor control); the values of two objects are the engine's atom
values, and a field shows its value's text. The session, the data source and the fields' data
parts are not part of this bench: it measures the window, its controls and the screen.

The steps, one frame each:
  open     the window with its 400 controls made, filled and shown, to its first frame;
  move     another object: every value changes;
  write    one value changes;
  resize   the window takes the next of four sizes (smaller and larger than the fields reach).

The peer: a program that reads the same values as one row of an SQLite table (200 columns,
in memory, one prepared select) and draws the same frames with cairo and pango directly on a
1280 x 800 surface: the window's border, caption bar and close button, the labels, and the
fields' boxes, frames and texts in the same places and fonts, one pango layout kept per text.
Its open makes its layouts and draws the whole window; its move reads the other row, sets every
value's text and draws the fields in view again; its write sets one text and draws that field
alone; its resize draws the whole window at the new size.

The form and the peer take their steps in turn; every figure is the median of the rounds with
its spread, and the ratio is taken round by round. The fields laid out per step are the fields
that a step moved or sized, or measured; the controls the layouts placed are the control
library's counter (LayoutCounters().Placed).

Options:
  -h, --help        print this text and exit
  --rounds N        rounds of the steps (default 40)

Environment: none.

Aims:
  opening within 3x the peer's;
  each frame (move, write, resize) within 1.3x the peer's;
  a write lays out one field at most, a resize none.
)";

constexpr int kScreenW = 1280, kScreenH = 800;
constexpr int kAttrs = 200;
constexpr int kColumns = 5, kRows = 40;
constexpr int kLabelW = 96, kFieldW = 140, kCellW = 250, kRowH = 18, kFieldH = 17;
const TSize kSizes[] = {{1280, 800}, {900, 600}, {1200, 760}, {640, 480}};

double Ms(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// --- The values ---

enum class TKindOf { Text, Number, Date };
TKindOf KindOf(int attr) { return static_cast<TKindOf>(attr % 3); }

std::string AttrName(int attr) {
  static const char* const kinds[] = {"Текст", "Число", "Дата"};
  return std::string(kinds[attr % 3]) + " " + std::to_string(attr + 1);
}

// The engine's values of an object: one atom per attribute.
std::vector<std::unique_ptr<TAtomValue>> EngineObject(int object) {
  std::vector<std::unique_ptr<TAtomValue>> values;
  for (int a = 0; a < kAttrs; ++a) {
    switch (KindOf(a)) {
      case TKindOf::Text: {
        auto v = std::make_unique<TAtomString>();
        v->SetValue((object ? "Сидоров " : "Иванов ") + std::to_string(a * 7 + object));
        values.push_back(std::move(v));
        break;
      }
      case TKindOf::Number: {
        auto v = std::make_unique<TAtomFloat>();
        v->SetValue(static_cast<long double>(a * 13 + object * 1000) + 0.25L);
        values.push_back(std::move(v));
        break;
      }
      case TKindOf::Date:
        values.push_back(TAtomDate::CreateDay(44000 + a + object * 400));
        break;
    }
  }
  return values;
}

// --- The form ---

// A text editor that counts what a step does to it.
class TBenchField : public TKRData {
 public:
  using TKRData::TKRData;
  int Placed = 0, Measured = 0;
  void SetBounds(std::int32_t left, std::int32_t top, std::int32_t width,
                 std::int32_t height) override {
    const TRect before = BoundsRect();
    TKRData::SetBounds(left, top, width, height);
    if (BoundsRect() != before) ++Placed;
  }
  plat::TSize GetMinSize() override {
    ++Measured;
    return TKRData::GetMinSize();
  }
};

TRect FieldBounds(int attr) {
  const int col = attr / kRows, row = attr % kRows;
  return plat::Bounds(8 + col * kCellW + kLabelW + 4, 6 + row * kRowH, kFieldW, kFieldH);
}
TRect LabelBounds(int attr) {
  const int col = attr / kRows, row = attr % kRows;
  return plat::Bounds(8 + col * kCellW, 6 + row * kRowH, kLabelW, kFieldH);
}

struct TForm {
  std::unique_ptr<TKRForm> Window;
  std::vector<TBenchField*> Fields;
};

// Makes the window as a loaded designer form is made: hidden, its controls placed by their
// stored bounds and filled, then shown; answers once the first frame is on the screen.
TForm OpenForm(TKRDesktopPanel& desktop, const std::vector<std::unique_ptr<TAtomValue>>& values) {
  TForm f;
  f.Window = std::make_unique<TKRForm>();
  TKRForm& w = *f.Window;
  w.Hide();
  w.SetParent(&desktop);
  w.SetBounds(0, 0, kScreenW, kScreenH);
  w.GetCaption()->SetText("Карточка объекта");
  w.SetOptions(w.Options() | poSizableEdges);
  w.ClientPanel()->SetOptions(w.ClientPanel()->Options() | 0x800060);
  TKRCustomPanel* host = w.GetChildHost();
  for (int a = 0; a < kAttrs; ++a) {
    auto* label = new TKRLabel(&w);
    label->SetVisible(false);
    label->SetParent(host);
    label->SetBoundsRect(LabelBounds(a));
    label->Text().SetText(AttrName(a));
    auto* field = new TBenchField(&w);
    field->SetVisible(false);
    field->SetParent(host);
    field->SetBoundsRect(FieldBounds(a));
    field->SetTextSilently(values[static_cast<std::size_t>(a)]->GetText());
    f.Fields.push_back(field);
  }
  for (int i = 0; i < host->ControlCount(); ++i) {
    if (auto* panel = dynamic_cast<TKRCustomPanel*>(host->Controls(i))) panel->SetLayoutVisible(true);
  }
  w.Show();
  plat::Application().ProcessMessages();
  return f;
}

struct TCounts {
  std::uint64_t Placed = 0;  // by the layouts
  int FieldsLaidOut = 0;     // moved, sized or measured
};

// Runs a step of the form to its frame and counts what it laid out.
template <class Step>
double FormStep(TForm& f, TCounts& counts, Step step) {
  for (TBenchField* field : f.Fields) field->Placed = field->Measured = 0;
  const std::uint64_t placed = LayoutCounters().Placed;
  const auto t0 = Clock::now();
  step();
  plat::Application().ProcessMessages();
  const double ms = Ms(t0);
  counts.Placed = LayoutCounters().Placed - placed;
  counts.FieldsLaidOut = 0;
  for (TBenchField* field : f.Fields) counts.FieldsLaidOut += field->Placed || field->Measured ? 1 : 0;
  return ms;
}

// --- The peer ---

class TPeer {
 public:
  TPeer() {
    FSurface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kScreenW, kScreenH);
    FCr = cairo_create(FSurface);
    FFont = pango_font_description_from_string("Liberation Sans");
    pango_font_description_set_absolute_size(FFont, 11 * PANGO_SCALE);
    FBold = pango_font_description_copy(FFont);
    pango_font_description_set_weight(FBold, PANGO_WEIGHT_BOLD);
    MakeTable();
  }
  ~TPeer() {
    Close();
    sqlite3_finalize(FSelect);
    sqlite3_close(FDb);
    pango_font_description_free(FFont);
    pango_font_description_free(FBold);
    cairo_destroy(FCr);
    cairo_surface_destroy(FSurface);
  }

  // The window of the object: its texts read and laid out, the whole frame drawn.
  void Open(int object, TSize size) {
    Close();
    FTitle = NewLayout("Карточка объекта", true);
    for (int a = 0; a < kAttrs; ++a) FLabels.push_back(NewLayout(AttrName(a), false));
    ReadRow(object, true);
    DrawAll(size);
  }
  // Every value changes: the fields are drawn again, the rest of the window stays.
  void Move(int object) {
    ReadRow(object, false);
    for (int a = 0; a < kAttrs; ++a) {
      const TRect l = LabelBounds(a);
      if (l.Left < FClient.cx && l.Top < FClient.cy) DrawField(a);
    }
    cairo_surface_flush(FSurface);
  }
  void Write(int attr, const std::string& text) {
    const std::string utf8 = plat::AnsiToUtf8(text);
    pango_layout_set_text(FValues[static_cast<std::size_t>(attr)], utf8.data(),
                          static_cast<int>(utf8.size()));
    DrawField(attr);
    cairo_surface_flush(FSurface);
  }
  void Resize(TSize size) { DrawAll(size); }

 private:
  void MakeTable() {
    sqlite3_open(":memory:", &FDb);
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
          sqlite3_bind_double(put, a + 2, static_cast<double>(static_cast<const TAtomFloat&>(v).GetValue()));
        } else {
          const std::string utf8 = plat::AnsiToUtf8(v.GetText());
          sqlite3_bind_text(put, a + 2, utf8.c_str(), -1, SQLITE_TRANSIENT);
        }
      }
      sqlite3_step(put);
      sqlite3_reset(put);
    }
    sqlite3_finalize(put);
    std::string select = "SELECT ";
    for (int a = 0; a < kAttrs; ++a) select += (a ? ", a" : "a") + std::to_string(a);
    sqlite3_prepare_v2(FDb, (select + " FROM obj WHERE id = ?").c_str(), -1, &FSelect, nullptr);
  }
  PangoLayout* NewLayout(const std::string& ansi, bool bold) {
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
        std::snprintf(number, sizeof number, "%.2f", sqlite3_column_double(FSelect, a));
        for (char* c = number; *c; ++c) {
          if (*c == '.') *c = ',';
        }
        text = number;
      } else {
        text = reinterpret_cast<const char*>(sqlite3_column_text(FSelect, a));
      }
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
    for (PangoLayout* l : FLabels) g_object_unref(l);
    for (PangoLayout* l : FValues) g_object_unref(l);
    if (FTitle) g_object_unref(FTitle);
    FLabels.clear();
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
    cairo_rectangle(FCr, r.Left + 0.5, r.Top + 0.5, r.Width() - 1, r.Height() - 1);
    cairo_stroke(FCr);
  }
  void Text(PangoLayout* l, const TRect& r, int x, bool right) {
    int w = 0, h = 0;
    pango_layout_get_pixel_size(l, &w, &h);
    cairo_set_source_rgb(FCr, 0, 0, 0);
    cairo_move_to(FCr, right ? r.Right - 4 - w : x, r.Top + (r.Height() - h) / 2);
    pango_cairo_show_layout(FCr, l);
  }
  // The client area's origin in the window (below the caption bar, inside the border).
  static constexpr int kClientX = 2, kClientY = 26;
  void DrawField(int a) {
    const TRect r = FieldBounds(a).Offset(kClientX, kClientY);
    cairo_save(FCr);
    cairo_rectangle(FCr, kClientX, kClientY, FClient.cx, FClient.cy);
    cairo_clip(FCr);
    Fill(r, 1, 1, 1);
    Frame(r, 0.5);
    Frame({r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1}, 0.25);
    Text(FValues[static_cast<std::size_t>(a)], r, r.Left + 5, false);
    cairo_restore(FCr);
  }
  void DrawAll(TSize size) {
    FClient = {size.cx - 2 * kClientX, size.cy - kClientY - 2};
    cairo_set_line_width(FCr, 1);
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
      const TRect l = LabelBounds(a).Offset(kClientX, kClientY);
      if (l.Left >= client.Right || l.Top >= client.Bottom) continue;
      Text(FLabels[static_cast<std::size_t>(a)], l, l.Left, true);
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
  PangoLayout* FTitle = nullptr;
  std::vector<PangoLayout*> FLabels, FValues;
  TSize FClient{};
};

struct TStepFigures {
  const char* Name;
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
      rounds = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "%s: unknown argument %s\n\n", argv[0], argv[i]);
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  plat::Application().Initialize(std::make_unique<plat::THeadlessBackend>(TSize{kScreenW, kScreenH}));
  auto desktop = std::make_unique<TKRDesktopPanel>();
  desktop->SetBounds(0, 0, kScreenW, kScreenH);
  desktop->SetLayoutVisible(true);
  desktop->ShowOnScreen();
  plat::Application().ProcessMessages();

  const std::vector<std::unique_ptr<TAtomValue>> objects[2] = {EngineObject(0), EngineObject(1)};
  TPeer peer;
  TStepFigures open{"open"}, move{"move"}, write{"write"}, resize{"resize"};
  const auto note = [](TStepFigures& s, double form, double peerMs, const TCounts& c) {
    s.Form.push_back(form);
    s.Peer.push_back(peerMs);
    s.Ratio.push_back(form / peerMs);
    s.PlacedMax = std::max(s.PlacedMax, c.Placed);
    s.FieldsMax = std::max(s.FieldsMax, c.FieldsLaidOut);
  };
  // One warm-up round, not counted.
  for (int round = -1; round < rounds; ++round) {
    TForm form;
    TCounts counts;
    std::uint64_t placed = LayoutCounters().Placed;
    auto t0 = Clock::now();
    form = OpenForm(*desktop, objects[0]);
    const double openMs = Ms(t0);
    counts.Placed = LayoutCounters().Placed - placed;
    t0 = Clock::now();
    peer.Open(0, kSizes[0]);
    const double peerOpenMs = Ms(t0);
    if (round >= 0) note(open, openMs, peerOpenMs, counts);

    // Another object: every value.
    const int other = 1;
    double ms = FormStep(form, counts, [&] {
      for (int a = 0; a < kAttrs; ++a) {
        form.Fields[static_cast<std::size_t>(a)]->SetTextSilently(
            objects[other][static_cast<std::size_t>(a)]->GetText());
      }
    });
    t0 = Clock::now();
    peer.Move(other);
    if (round >= 0) note(move, ms, Ms(t0), counts);

    // One value written, a different field each round.
    const int attr = (round + 1) * 37 % kAttrs;
    const std::string text = "Новое значение " + std::to_string(round);
    ms = FormStep(form, counts, [&] { form.Fields[static_cast<std::size_t>(attr)]->SetTextSilently(text); });
    t0 = Clock::now();
    peer.Write(attr, text);
    if (round >= 0) note(write, ms, Ms(t0), counts);

    // The window resized in steps.
    for (std::size_t k = 1; k <= std::size(kSizes); ++k) {
      const TSize size = kSizes[k % std::size(kSizes)];
      ms = FormStep(form, counts, [&] { form.Window->SetBounds(0, 0, size.cx, size.cy); });
      t0 = Clock::now();
      peer.Resize(size);
      if (round >= 0) note(resize, ms, Ms(t0), counts);
    }
    form.Window.reset();
    plat::Application().ProcessMessages();
  }

  std::printf("object form of %d text fields with their labels, %d x %d, %d rounds\n", kAttrs,
              kScreenW, kScreenH, rounds);
  std::printf("ms per step, median (spread over rounds):\n");
  for (const TStepFigures* s : {&open, &move, &write, &resize}) PrintStep(*s);
  const double openRatio = Summarize(open.Ratio).Median;
  kr::bench::PrintAim(openRatio <= 3.0, "opening within 3x the peer", "%.2fx", openRatio);
  for (const TStepFigures* s : {&move, &write, &resize}) {
    const double r = Summarize(s->Ratio).Median;
    const std::string aim = std::string(s->Name) + " frame within 1.3x the peer";
    kr::bench::PrintAim(r <= 1.3, aim.c_str(), "%.2fx", r);
  }
  kr::bench::PrintAim(write.FieldsMax <= 1, "a write lays out one field at most", "%d fields",
                      write.FieldsMax);
  kr::bench::PrintAim(resize.FieldsMax == 0, "a resize lays out no field", "%d fields",
                      resize.FieldsMax);
  desktop.reset();
  plat::Application().Finalize();
  return 0;
}
