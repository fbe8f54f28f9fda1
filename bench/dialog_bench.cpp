// A dialog of 1,000 controls built with the layout builder, resized, laid out and redrawn frame
// after frame, against cairo and pango drawing the same visible frames and captions; what it
// measures and its aims: kUsage below.
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "platform/codepage.h"
#include "platform/gui/application.h"
#include "platform/gui/headless.h"
#include "platform/gui/screen.h"
#include "ui/controls/edit.h"
#include "ui/controls/form.h"
#include "ui/controls/layout.h"
#include "ui/controls/scroll.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/trees/combo_box.h"

namespace {

using namespace kr;
using kr::bench::FormatFigures;
using kr::bench::Summarize;
using kr::bench::TWindowFigures;
using plat::TSize;
using Clock = std::chrono::steady_clock;

// The text repeats figures that the code sets elsewhere: the group count, the four sizes, the
// screen's size and the limits tested at the end of main. A change to one of those has to be made
// here too.
constexpr char kUsage[] = R"(Usage: dialog_bench [--help]

A dialog built with the layout builder: a form holding a scroll box with 125 group boxes, each
with four edits and two combo boxes captioned on the left and two check boxes: 1,000 controls,
with 750 caption labels and the group boxes besides. The scroll box is scrolled to the middle.

One frame: the dialog is given a new size (four sizes around 800 x 600 in turn), its layouts
run and the visible part is painted into the window's picture and composed on a 1024 x 768
screen (the headless back end). The layouts keep what they measured, and the scroll box has
only what is in or near its view placed: the bench counts the controls the layouts placed per
frame, which must follow the controls in view, not all of them.

The peer: a program drawing the same frame directly with cairo and pango on a 1024 x 768
surface: the window's border, caption bar and close button, the scroll bar, and the visible
group boxes, labels, edits, check boxes and combo boxes with the same texts in the same fonts,
one pango layout kept per text (as the canvas layer keeps its shaped texts). It is handed the
places of every control for each size (taken from the dialog outside the timing) and only
skips what lies out of view: it does no layout of its own, so the ratio charges the dialog's
whole layout to the control library.

The dialog and the peer draw in turn, frame after frame; the figures are the medians of the
frames with their spread, and the ratio is taken frame by frame.

Options:
  -h, --help        print this text and exit

Environment: none.

Aims:
  a frame of the dialog at most 1.5x the peer's frame;
  a frame of the dialog within 16 ms;
  the controls placed per frame at most the shapes in view and their group boxes, twice over.
)";

constexpr int kScreenW = 1024, kScreenH = 768;
constexpr int kGroups = 125;  // 8 controls each: 1,000
// A multiple of the four sizes, so each size is drawn equally often: 200 / 4 = 50 frames.
constexpr int kFrames = 200;
// The group boxes that can meet an 800 x 600 view: the count the placed controls may add to the
// shapes in view (the boxes' rows are shapes already).
constexpr std::size_t kGroupsInViewBound = 6;
// The order matters. The last entry is the size the form is built with, and main takes the shapes
// in view from the places of that same entry. Neighbouring entries differ, the last and the first
// too, so no timed frame keeps the size of the one before it.
const TSize kSizes[] = {{820, 620}, {780, 590}, {840, 610}, {800, 600}};

double Ms(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Box points to a control inside Form, so it is good only while Form lives. Controls counts the
// edits, check boxes and combo boxes alone: 125 groups of 4 + 2 + 2 make 1,000; the group boxes
// and caption labels are left out.
struct TDialog {
  std::unique_ptr<TKRForm> Form;
  TKRScrollBox* Box = nullptr;
  int Controls = 0;
};

// The builder works on a current layout: LayoutBegin sets it, the LayoutAdd calls put controls
// into it. The order of calls is therefore the nesting: first the form with the scroll box, then
// the scroll box's inner panel with the groups.
TDialog BuildDialog() {
  TDialog d;
  d.Form = std::make_unique<TKRForm>();
  d.Form->SetBounds(0, 0, kSizes[3].cx, kSizes[3].cy);
  d.Form->GetCaption()->SetText("Параметры");
  LayoutBegin(d.Form->GetChildHost(), loVertical, 0, 0);
  d.Box = LayoutAddControl<TKRScrollBox>();
  TKRScrollBoxPanel* inner = d.Box->InnerPanel();
  inner->SetHorzPolicy(spStretch);
  inner->SetVertPolicy(spMinimum);
  LayoutBegin(inner, loVertical, -1, -1);
  for (int g = 0; g < kGroups; ++g) {
    const std::string n = std::to_string(g + 1);
    // The group box's own layout takes the controls that follow. The LayoutPop at the end of the
    // loop body matches it, so that the next group box lands in the inner panel and not inside
    // this one.
    LayoutAddGroupBox("Группа " + n, gbVertical | gbPushFirst);
    for (const char* caption : {"Наименование", "Код", "Адрес", "Телефон"}) {
      TKREdit* e = LayoutAddEdit(std::string(caption) + " " + n, ckLeft);
      e->SetTextSilently(std::string("Значение ") + n);
      ++d.Controls;
    }
    // Checked in every other group, beginning with the first, so the peer has boxes both with and
    // without a tick to draw.
    LayoutAddCheckBox("Активен " + n, nullptr)->SetChecked(g % 2 == 0);
    LayoutAddCheckBox("Архивный " + n, nullptr);
    d.Controls += 2;
    for (const char* caption : {"Вид", "Склад"}) {
      TKRComboBox* c = LayoutAddComboBox(std::string(caption) + " " + n, ckLeft, nullptr);
      c->AddStrings({"Первый", "Второй", "Третий"});
      // The choice goes round the three strings: g = 4 gives index 1, the second one. The peer
      // later reads the chosen text from the combo box.
      c->SetItemIndex(g % 3);
      ++d.Controls;
    }
    LayoutPop();
  }
  // Ends the building: the builder is left with no current layout, so it no longer refers to this
  // dialog.
  SetCurrentLayout(nullptr);
  d.Form->ShowOnScreen();
  d.Form->Show();
  plat::Application().ProcessMessages();
  // The messages are processed first because the largest position is known only once the layouts
  // have run. Half of it leaves content out of view both above and below, which is what the count
  // of placed controls is meant to test.
  d.Box->VertScrollBar()->SetPosition(d.Box->VertScrollBar()->MaxPosition() / 2);
  plat::Application().ProcessMessages();
  return d;
}

// One frame of the dialog: the new size and the layouts (the loop's queued messages: the scroll
// box recalculates once per burst), then the painting; answers the time of the first part.
double DialogFrame(TDialog& d, TSize size, std::uint64_t* placed = nullptr) {
  // The counter runs on from frame to frame, so a frame's own figure is the difference between its
  // values after and before.
  const std::uint64_t placedBefore = LayoutCounters().Placed;
  plat::TApplication& app = plat::Application();
  const auto t0 = Clock::now();
  d.Form->SetBounds(0, 0, size.cx, size.cy);
  // The loop paints only when no message waits: these steps lay out and do not paint.
  while (!app.Queue().Empty()) app.ProcessMessage();
  // Read before ProcessMessages below, which does the painting; the caller times the whole frame
  // itself.
  const double layoutMs = Ms(t0);
  app.ProcessMessages();
  if (placed) *placed = LayoutCounters().Placed - placedBefore;
  return layoutMs;
}

// --- The peer ---

enum class TKind { Title, Close, Bar, Group, Label, Edit, Check, Combo };

// One thing the peer draws: where (form coordinates) and with which text.
struct TShape {
  TKind Kind;
  plat::TRect Rect;
  int Text = -1;  // index into the kept layouts, -1 for none
  bool Checked = false;
  bool RightAligned = false;
};

// A frame's places: everything the dialog holds, and the view its content shows through.
struct TPlaces {
  std::vector<TShape> Chrome;   // the window's own parts, always drawn
  std::vector<TShape> Content;  // the scroll box's content, drawn where it meets the view
  plat::TRect View;
  plat::TRect Bar;                    // the vertical scroll bar's track
  plat::TRect Thumb;
};

// The kept layouts of the peer, one per distinct text and font.
class TTexts {
 public:
  explicit TTexts(cairo_t* cr) : FCr(cr) {
    FRegular = pango_font_description_from_string("Liberation Sans");
    // An absolute size is in device units, here 11 pixels, so the peer's text does not change with
    // a resolution setting as a size in points would.
    pango_font_description_set_absolute_size(FRegular, 11 * PANGO_SCALE);
    // Copied after the size is set, so the bold font has the same 11 pixels and differs in weight
    // alone.
    FBold = pango_font_description_copy(FRegular);
    pango_font_description_set_weight(FBold, PANGO_WEIGHT_BOLD);
  }
  ~TTexts() {
    for (PangoLayout* l : FLayouts) g_object_unref(l);
    pango_font_description_free(FRegular);
    pango_font_description_free(FBold);
  }
  // Answers the index of the layout kept for this text and font, making it on first use. The
  // letter in front of the key keeps a bold and a regular layout of one text apart. Collecting the
  // places again for another size finds the same texts and gets the same indexes back, so all
  // sizes share the layouts.
  int Add(const std::string& ansi, bool bold) {
    const std::string key = (bold ? "b" : "r") + ansi;
    auto found = FIndex.find(key);
    if (found != FIndex.end()) return found->second;
    // Pango takes UTF-8, while the controls' texts are in the engine's code page.
    const std::string utf8 = plat::AnsiToUtf8(ansi);
    PangoLayout* l = pango_cairo_create_layout(FCr);
    pango_layout_set_font_description(l, bold ? FBold : FRegular);
    pango_layout_set_text(l, utf8.data(), static_cast<int>(utf8.size()));
    FLayouts.push_back(l);
    // Layouts are only ever appended, so an index handed out stays good for the life of the
    // object.
    const int index = static_cast<int>(FLayouts.size()) - 1;
    FIndex.emplace(key, index);
    return index;
  }
  // The index is not checked: a shape whose Text is -1, such as the close button, must not get
  // here.
  PangoLayout* Layout(int index) const { return FLayouts[static_cast<std::size_t>(index)]; }

 private:
  // Borrowed, and used only by Add. The destructor does without it, which matters because main
  // destroys the context before this object goes.
  cairo_t* FCr;
  PangoFontDescription* FRegular;
  PangoFontDescription* FBold;
  std::vector<PangoLayout*> FLayouts;
  std::map<std::string, int> FIndex;
};

// Right and Bottom are exclusive: a control at (10, 20), 100 wide and 24 high, gives {10, 20, 110,
// 44}. The tests for what is in view rely on this.
plat::TRect FormRect(plat::TControl* c) {
  const plat::TPoint p = c->ClientToScreen({0, 0});
  return {p.X, p.Y, p.X + c->Width(), p.Y + c->Height()};
}

// The places of every control of the dialog as it stands (the form sits at the screen's origin).
void CollectShapes(plat::TWinControl* parent, TTexts& texts, std::vector<TShape>& out) {
  for (int i = 0; i < parent->ControlCount(); ++i) {
    plat::TControl* c = parent->Controls(i);
    // A hidden control is passed over together with everything inside it.
    if (!c->Visible()) continue;
    const plat::TRect r = FormRect(c);
    // The first cast that fits decides. A group box is a shape and is also walked into; combo
    // boxes, edits, check boxes and labels are not, so their inner parts do not become shapes of
    // their own. Any other windowed control adds no shape and is only searched for children.
    if (auto* box = dynamic_cast<TKRGroupBox*>(c)) {
      out.push_back({TKind::Group, r, texts.Add(box->Caption().Text(), false)});
      CollectShapes(box, texts, out);
    } else if (auto* combo = dynamic_cast<TKRComboBox*>(c)) {
      out.push_back({TKind::Combo, r, texts.Add(combo->GetText(), false)});
    } else if (auto* edit = dynamic_cast<TKREdit*>(c)) {
      out.push_back({TKind::Edit, r, texts.Add(edit->Text().Text(), false)});
    } else if (auto* check = dynamic_cast<TKRCheckBox*>(c)) {
      out.push_back({TKind::Check, r, texts.Add(check->Text().Text(), false), check->Checked()});
    } else if (auto* label = dynamic_cast<TKRImagePanel*>(c)) {
      out.push_back({TKind::Label, r, texts.Add(label->Text().Text(), false), false, true});
    } else if (auto* panel = dynamic_cast<plat::TWinControl*>(c)) {
      CollectShapes(panel, texts, out);
    }
  }
}

// Reads the places as they are now, so DialogFrame must have run at the wanted size first. The
// content is collected whole, in view or not; PeerFrame does the skipping.
TPlaces CollectPlaces(TDialog& d, TTexts& texts) {
  TPlaces places;
  const plat::TRect form = FormRect(d.Form.get());
  places.Chrome.push_back({TKind::Title, {form.Left + 4, form.Top + 4, form.Right - 4, form.Top + 24},
                           texts.Add(d.Form->GetCaption()->Text(), true)});
  // A square of 16 pixels lying within the title bar's rectangle. It has to come after the title
  // in Chrome, which is drawn in order, or the title's gradient would cover it.
  places.Chrome.push_back({TKind::Close, {form.Right - 22, form.Top + 6, form.Right - 6, form.Top + 22}});
  TKRPanelScroll* vert = d.Box->VertScrollBar();
  places.Bar = FormRect(vert);
  places.Thumb = vert->ThumbRect();
  // The thumb's rectangle is relative to the scroll bar; adding the bar's corner brings it to the
  // coordinates of all the other places.
  places.Thumb = {places.Bar.Left + places.Thumb.Left, places.Bar.Top + places.Thumb.Top,
                  places.Bar.Left + places.Thumb.Right, places.Bar.Top + places.Thumb.Bottom};
  places.View = FormRect(d.Box->ClientPanel());
  CollectShapes(d.Box->InnerPanel(), texts, places.Content);
  return places;
}

void Fill(cairo_t* cr, const plat::TRect& r, double red, double green, double blue) {
  cairo_set_source_rgb(cr, red, green, blue);
  cairo_rectangle(cr, r.Left, r.Top, r.Width(), r.Height());
  cairo_fill(cr);
}

// Draws a one-pixel border just inside the rectangle. Cairo centres a line on its path, so the
// half pixel puts it on whole pixels: for 0 to 10 the path runs from 0.5 to 9.5 and fills pixels 0
// and 9. Without it each side would blur over two pixels. It counts on the line width of 1 set in
// PeerFrame.
void Frame(cairo_t* cr, const plat::TRect& r, double grey) {
  cairo_set_source_rgb(cr, grey, grey, grey);
  cairo_rectangle(cr, r.Left + 0.5, r.Top + 0.5, r.Width() - 1, r.Height() - 1);
  cairo_stroke(cr);
}

// A text at (x, y), or right-aligned in the rectangle; vertically centred in it when asked.
void Text(cairo_t* cr, PangoLayout* l, const plat::TRect& r, int x, bool right, bool centre) {
  int w = 0, h = 0;
  pango_layout_get_pixel_size(l, &w, &h);
  // Right-aligned text ignores x and ends 4 pixels before the edge: with Right = 120 and a width
  // of 50 it starts at 66.
  const int left = right ? r.Right - 4 - w : x;
  const int top = centre ? r.Top + (r.Height() - h) / 2 : r.Top;
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_move_to(cr, left, top);
  pango_cairo_show_layout(cr, l);
}

// A filled triangle 8 pixels wide and 4 high around (cx, cy). For cy = 10 an arrow pointing up has
// its base at 12 and its tip at 8.
void Arrow(cairo_t* cr, int cx, int cy, bool up) {
  cairo_set_source_rgb(cr, 0.25, 0.25, 0.25);
  cairo_move_to(cr, cx - 4, cy + (up ? 2 : -2));
  cairo_line_to(cr, cx + 4, cy + (up ? 2 : -2));
  cairo_line_to(cr, cx, cy + (up ? -2 : 2));
  cairo_close_path(cr);
  cairo_fill(cr);
}

void DrawShape(cairo_t* cr, const TShape& s, const TTexts& texts) {
  const plat::TRect& r = s.Rect;
  switch (s.Kind) {
    case TKind::Title: {
      cairo_pattern_t* p = cairo_pattern_create_linear(r.Left, 0, r.Right, 0);
      cairo_pattern_add_color_stop_rgb(p, 0, 0.0, 0.1, 0.6);
      cairo_pattern_add_color_stop_rgb(p, 1, 0.1, 0.4, 0.9);
      cairo_set_source(cr, p);
      cairo_rectangle(cr, r.Left, r.Top, r.Width(), r.Height());
      cairo_fill(cr);
      // The context holds its own reference to the pattern as its source, so this one can be given
      // up here.
      cairo_pattern_destroy(p);
      Fill(cr, {r.Left + 2, r.Top + 3, r.Left + 18, r.Top + 17}, 0.9, 0.7, 0.2);
      // Drawn directly and not through Text, which would set the colour to black.
      cairo_set_source_rgb(cr, 1, 1, 1);
      cairo_move_to(cr, r.Left + 22, r.Top + 3);
      pango_cairo_show_layout(cr, texts.Layout(s.Text));
      break;
    }
    case TKind::Close:
      Fill(cr, r, 0.83, 0.82, 0.78);
      Frame(cr, r, 0.2);
      // The cross takes the dark grey that Frame has just left as the source colour.
      cairo_move_to(cr, r.Left + 4, r.Top + 4);
      cairo_line_to(cr, r.Right - 4, r.Bottom - 4);
      cairo_move_to(cr, r.Right - 4, r.Top + 4);
      cairo_line_to(cr, r.Left + 4, r.Bottom - 4);
      cairo_stroke(cr);
      break;
    case TKind::Group: {
      // The border's top edge starts 6 pixels down so that it runs behind the caption's line of
      // text.
      Frame(cr, {r.Left, r.Top + 6, r.Right, r.Bottom}, 0.5);
      PangoLayout* l = texts.Layout(s.Text);
      int w = 0, h = 0;
      pango_layout_get_pixel_size(l, &w, &h);
      // Wipes out the border behind the caption, with 4 pixels to spare on both sides: a text 60
      // wide covers 14 to 74 and the gap runs from 10 to 78. It must come after the border and
      // before the text.
      Fill(cr, {r.Left + 10, r.Top, r.Left + 18 + w, r.Top + h}, 0.83, 0.82, 0.78);
      Text(cr, l, r, r.Left + 14, false, false);
      break;
    }
    case TKind::Label:
      Text(cr, texts.Layout(s.Text), r, r.Left, true, true);
      break;
    case TKind::Edit:
      Fill(cr, r, 1, 1, 1);
      Frame(cr, r, 0.5);
      Frame(cr, {r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1}, 0.25);
      Text(cr, texts.Layout(s.Text), r, r.Left + 5, false, true);
      break;
    case TKind::Check: {
      const int top = r.Top + (r.Height() - 13) / 2;
      const plat::TRect box{r.Left + 4, top, r.Left + 17, top + 13};
      Fill(cr, box, 1, 1, 1);
      Frame(cr, box, 0.55);
      if (s.Checked) {
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_move_to(cr, box.Left + 3, box.Top + 6);
        cairo_line_to(cr, box.Left + 5, box.Top + 9);
        cairo_line_to(cr, box.Left + 10, box.Top + 3);
        cairo_stroke(cr);
      }
      Text(cr, texts.Layout(s.Text), r, r.Left + 21, false, true);
      break;
    }
    case TKind::Combo: {
      Fill(cr, r, 1, 1, 1);
      Frame(cr, r, 0.5);
      const plat::TRect button{r.Right - 22, r.Top + 1, r.Right - 1, r.Bottom - 1};
      Fill(cr, button, 0.83, 0.82, 0.78);
      Frame(cr, button, 0.6);
      Arrow(cr, (button.Left + button.Right) / 2, (button.Top + button.Bottom) / 2, false);
      Text(cr, texts.Layout(s.Text), r, r.Left + 5, false, true);
      break;
    }
    case TKind::Bar:
      break;
  }
}

// The peer's frame: the window's border and parts, the scroll bar and the content in view.
void PeerFrame(cairo_t* cr, const TPlaces& places, const TTexts& texts, TSize size) {
  // Cairo's default width is 2; the borders and the crossed lines are all meant to be one pixel.
  cairo_set_line_width(cr, 1);
  // The desktop uncovered by a smaller window, the border and the client's face.
  Fill(cr, {size.cx, 0, kScreenW, kScreenH}, 0.23, 0.43, 0.65);
  // The two strips do not overlap. At 800 x 600 the first is 224 x 768 on the right, this one 800
  // x 168 below the window.
  Fill(cr, {0, size.cy, size.cx, kScreenH}, 0.23, 0.43, 0.65);
  Fill(cr, {0, 0, size.cx, size.cy}, 0.1, 0.3, 0.8);
  Fill(cr, places.View, 0.83, 0.82, 0.78);
  for (const TShape& s : places.Chrome) DrawShape(cr, s, texts);
  const plat::TRect& bar = places.Bar;
  Fill(cr, bar, 0.93, 0.93, 0.93);
  for (const plat::TRect& b : {plat::TRect{bar.Left, bar.Top, bar.Right, bar.Top + bar.Width()},
                         plat::TRect{bar.Left, bar.Bottom - bar.Width(), bar.Right, bar.Bottom}}) {
    // The bar's two end buttons are squares as wide as the bar. Only the first shares the bar's
    // top, and so gets the arrow pointing up.
    Fill(cr, b, 0.83, 0.82, 0.78);
    Frame(cr, b, 0.6);
    Arrow(cr, (b.Left + b.Right) / 2, (b.Top + b.Bottom) / 2, b.Top == bar.Top);
  }
  Fill(cr, places.Thumb, 0.83, 0.82, 0.78);
  Frame(cr, places.Thumb, 0.6);
  // A cairo clip can only be narrowed, so the state is saved here and restored after the content;
  // otherwise the next frame's background and title would be cut to this view.
  cairo_save(cr);
  const plat::TRect& v = places.View;
  cairo_rectangle(cr, v.Left, v.Top, v.Width(), v.Height());
  cairo_clip(cr);
  for (const TShape& s : places.Content) {
    const plat::TRect& r = s.Rect;
    // Edges that merely touch count as out of view, because Right and Bottom are exclusive. The
    // clip would hide these shapes anyway; skipping them saves the time of drawing them.
    if (r.Bottom <= v.Top || r.Top >= v.Bottom || r.Right <= v.Left || r.Left >= v.Right) continue;
    DrawShape(cr, s, texts);
  }
  cairo_restore(cr);
}

}  // namespace

int main(int argc, char** argv) {
  kr::bench::HandleCommandLine(argc, argv, kUsage);
  plat::Application().Initialize(std::make_unique<plat::THeadlessBackend>(TSize{kScreenW, kScreenH}));
  const auto built = Clock::now();
  TDialog d = BuildDialog();
  const double buildMs = Ms(built);

  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kScreenW, kScreenH);
  cairo_t* cr = cairo_create(surface);
  TTexts texts(cr);
  // The places of each size, taken from the dialog after one frame at that size.
  std::vector<TPlaces> places;
  for (const TSize& s : kSizes) {
    // The dialog must be laid out at this size before its places are read. None of this falls
    // within the timed frames.
    DialogFrame(d, s);
    places.push_back(CollectPlaces(d, texts));
  }
  std::size_t shown = 0;
  for (const TShape& s : places.back().Content) {
    const plat::TRect& v = places.back().View;
    // Counts at 800 x 600, the last size, and by height only. The sum goes into the printed report
    // and into the bound on placed controls.
    shown += s.Rect.Bottom > v.Top && s.Rect.Top < v.Bottom ? 1 : 0;
  }
  // Warm-up: one frame of each size on both sides.
  for (std::size_t i = 0; i < std::size(kSizes); ++i) {
    DialogFrame(d, kSizes[i]);
    PeerFrame(cr, places[i], texts, kSizes[i]);
  }

  std::vector<double> dialogMs, layoutMs, peerMs, ratios;
  std::uint64_t placedMax = 0, placedAll = 0;
  for (int i = 0; i < kFrames; ++i) {
    const std::size_t k = static_cast<std::size_t>(i) % std::size(kSizes);
    auto t0 = Clock::now();
    std::uint64_t placed = 0;
    layoutMs.push_back(DialogFrame(d, kSizes[k], &placed));
    placedMax = std::max(placedMax, placed);
    placedAll += placed;
    dialogMs.push_back(Ms(t0));
    t0 = Clock::now();
    PeerFrame(cr, places[k], texts, kSizes[k]);
    // Finishes any drawing still pending, so that it falls within the peer's time.
    cairo_surface_flush(surface);
    peerMs.push_back(Ms(t0));
    // Each ratio is of two frames of the same size drawn one right after the other, so a slow
    // spell of the machine tends to touch both: 3 ms against 2 ms gives 1.5.
    ratios.push_back(dialogMs.back() / peerMs.back());
  }

  const TWindowFigures dialog = Summarize(dialogMs), peer = Summarize(peerMs), ratio = Summarize(ratios);
  const TWindowFigures layout = Summarize(layoutMs);
  std::printf("dialog of %d controls (%zu shapes in all, %zu in view at 800x600), built in %.1f ms\n",
              d.Controls, places.back().Content.size(), shown, buildMs);
  std::printf("frame: resize, layout, redraw of the visible part; ms, median (spread over frames)\n");
  std::printf("  dialog through the control library   %s\n", FormatFigures(dialog, 3).c_str());
  std::printf("    of which resizing and layout       %s\n", FormatFigures(layout, 3).c_str());
  std::printf("  cairo and pango directly             %s\n", FormatFigures(peer, 3).c_str());
  std::printf("  ratio, frame by frame                %s\n", FormatFigures(ratio, 3).c_str());
  std::printf("controls placed by the layouts per frame: %.1f on average, %llu at most "
              "(%zu shapes in view, %zu in all)\n",
              static_cast<double>(placedAll) / kFrames,
              static_cast<unsigned long long>(placedMax), shown, places.back().Content.size());
  kr::bench::PrintAim(ratio.Median <= 1.5, "dialog frame at most 1.5x cairo and pango", "%.3fx",
                      ratio.Median);
  kr::bench::PrintAim(dialog.Median <= 16, "dialog frame within 16 ms", "%.3f ms", dialog.Median);
  // The largest count of any frame is tested, not the average, so a single frame that places too
  // much misses the aim. With 60 shapes in view the limit would be 2 * (60 + 6) = 132.
  kr::bench::PrintAim(placedMax <= 2 * (shown + kGroupsInViewBound), "layouts place what is in view",
                      "%llu controls at most", static_cast<unsigned long long>(placedMax));

  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  // The form has to go while the application is still there; left to the end of main, it would be
  // destroyed after Finalize.
  d.Form.reset();
  plat::Application().Finalize();
  return 0;
}
