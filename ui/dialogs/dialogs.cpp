/*
 * Provides the program's small windows: forms that store their size and column widths, dialogs
 * with a row of standard buttons, message boxes, corner notices and a progress window. A stored
 * form reads its state on the first LoadValues and writes it once when destroyed; dialogs build on
 * that and apply their values in CheckModalResult before the form's own check runs. Message boxes
 * and notices count down on a timer that pauses while the pointer is over them. Notices share one
 * window through a global pointer, and the progress window moves only when its caller reports
 * progress.
 */
#include "ui/dialogs/dialogs.h"

#include <algorithm>
#include <cstdint>
#include <typeinfo>

#include "foundation/base/errors.h"
#include "foundation/base/utils.h"
#include "foundation/cells/cell.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/cells/route.h"
#include "foundation/registry/config_store.h"
#include "platform/format.h"
#include "platform/gui/application.h"
#include "platform/gui/input.h"
#include "platform/gui/keys.h"
#include "platform/gui/screen.h"
#include "platform/thread.h"
#include "ui/controls/form.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/trees/tree.h"

namespace kr {

namespace {

// The tick count the countdowns read: the window layer's clock while it runs (tests advance it),
// else the system's.
std::uint32_t TickNow() {
  // Both clocks are cut to 32 bits, so callers never compare two readings directly but take the
  // difference through plat::ElapsedTicks.
  if (plat::Application().Initialized())
    return static_cast<std::uint32_t>(plat::Application().Clock().NowMs());
  return plat::GetTickCount();
}

// Whether the mouse pointer is over the control's screen rectangle.
bool PointerOver(const TKRCustomPanel* panel) {
  // Both sides are in screen coordinates. The two countdowns use this to hold still while the user
  // is reading.
  return panel->GetScreenRect().Contains(plat::GetCursorPos());
}

// Ties a route to a scope, so that the loops below release one route per column, also when a cell
// call throws halfway.
struct TRouteHolder {
  explicit TRouteHolder(std::initializer_list<std::uint32_t> steps) : Route(RouteFromArray(steps)) {}
  ~TRouteHolder() { FreeRoute(Route); }
  TRoute Route;
};

// Route steps are 1-based, so a tree's column widths live at node 1, children 1..N.
PCell ColumnWidthsToCell(TKRCustomTree* tree) {
  // The tree being built keeps its cells outside its block: only FreeCellTree frees them.
  struct TTreeHolder {
    PCellTree Tree = NewCellTree(0);
    ~TTreeHolder() { FreeCellTree(Tree); }
  } cell;
  // Column i is stored at path 1, i+1: column 0 at {1, 1}, column 2 at {1, 3}. CellToColumnWidths
  // builds the same paths, so the two must change together. The packed result is made before the
  // holder's destructor frees the tree it was packed from.
  for (int i = 0; i < tree->ColumnCount(); ++i) {
    TRouteHolder route{1, static_cast<std::uint32_t>(i + 1)};
    SetCellAtPath(cell.Tree, route.Route, IntegerToCell(tree->GetColumn(i)->Width()));
  }
  // Only a packed tree is one block that can be stored as it is.
  return PackCellTree(cell.Tree);
}

// Restores what ColumnWidthsToCell stored and tolerates a tree whose columns have changed since. A
// column without a stored integer keeps its present width, stored widths beyond the last column
// are not read, and zero or negative widths are skipped.
void CellToColumnWidths(PConstCell cell, TKRCustomTree* tree) {
  if (CellKind(cell) != kCellTree) return;
  for (int i = 0; i < tree->ColumnCount(); ++i) {
    TRouteHolder route{1, static_cast<std::uint32_t>(i + 1)};
    PConstCell width = GetCellAtPath(cell, route.Route);
    if (!width || CellKind(width) != kCellInt) continue;
    const std::int32_t value = CellToInteger(width);
    if (value > 0) tree->GetColumn(i)->SetWidth(value);
  }
}

// Walks the stored controls, a stored-control owner standing for its own list.
template <class F>
void ForEachStoredControl(const std::vector<plat::TControl*>& list, F&& f) {
  // Null entries are skipped. An owner is replaced by its own list, which may hold further owners,
  // hence the recursion; an owner that reached itself through its list would never end it.
  for (plat::TControl* control : list) {
    if (!control) continue;
    if (auto* owner = dynamic_cast<TKRStoredControlsOwner*>(control)) {
      ForEachStoredControl(owner->GetStoredControls(), f);
    } else {
      f(control);
    }
  }
}

plat::TRect RectFromCell(PConstCell cell) {
  const TRect r = CellToRect(cell);
  return {r.Left, r.Top, r.Right, r.Bottom};
}

PCell CellFromRect(const plat::TRect& r) { return RectToCell({r.Left, r.Top, r.Right, r.Bottom}); }

}  // namespace

// Builds the key from the class name and the control's index in each parent, going up until the
// form is reached. Child 2 of a panel that is child 0 of the form gets the class name followed by
// "20". The key therefore depends on the order of the children: inserting a control before a
// stored one changes its key, and its old state is no longer found. The control must not be null.
std::string StoredControlKey(plat::TControl* control) {
  std::string key = ClassNameOf(typeid(*control));
  for (plat::TControl* c = control; c; c = c->Parent()) {
    if (auto* panel = dynamic_cast<TKRCustomPanel*>(c); panel && panel->AsForm()) break;
    plat::TWinControl* parent = c->Parent();
    if (!parent) break;
    key += std::to_string(parent->IndexOfControl(c));
  }
  return key;
}

// --- TKRStoredForm ---------------------------------------------------------------------------

TKRStoredForm::TKRStoredForm(plat::TComponent* owner) : TKRForm(owner) {}

// A derived destructor may have saved already, as TKRCustomDialog's does while its own members
// still exist; FStateSaved turns this call into a no-op then.
TKRStoredForm::~TKRStoredForm() { BeforeDestruction(); }

std::string TKRStoredForm::StateSection() const {
  return Name().empty() ? ClassNameOf(typeid(*this)) : Name();
}

void TKRStoredForm::LoadValues() {
  TKRForm::LoadValues();
  // The state is read once: a dialog's Apply runs this hook again, and the form must not jump
  // back to the bounds stored by its last run.
  if (FStateLoaded) return;
  // Set before the attempt, so a store that fails to open is not tried again. It is also set when
  // KeepState is off, so switching KeepState on after the first LoadValues loads nothing.
  FStateLoaded = true;
  try {
    TConfigStore store(StateSection());
    LoadState(store);
  } catch (...) {
  }
}

// Saves the state once, whichever caller comes first. The flag is set before the attempt, so a
// failed save is not repeated by the next destructor. Errors are swallowed because this runs
// inside destructors, where an escaping exception would end the program.
void TKRStoredForm::BeforeDestruction() {
  if (FStateSaved) return;
  FStateSaved = true;
  try {
    TConfigStore store(StateSection());
    SaveState(store);
  } catch (...) {
  }
}

// Applies the stored state in a fixed order: bounds, then maximizing, then the stored controls. A
// rectangle that fails the checks ends the whole load, so neither the maximized flag nor the
// controls are applied; a missing rectangle only skips the bounds.
void TKRStoredForm::LoadState(TConfigStore& store) {
  if (!KeepState) return;
  try {
    PConstCell cell = store.ReadCell("Maximized");
    const bool maximized = cell ? CellToBoolean(cell, false) : false;
    if ((cell = store.ReadCell("Rect")) != nullptr) {
      const plat::TRect r = RectFromCell(cell);
      // Swapped corners or a size beyond the integer range are a broken state, not a size.
      const std::int64_t width = std::int64_t{r.Right} - r.Left;
      const std::int64_t height = std::int64_t{r.Bottom} - r.Top;
      // The 64-bit differences make this test possible: Left -1 with Right 2147483647 gives
      // 2147483648, which is rejected here, where a 32-bit subtraction would have overflowed.
      if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX) return;
      // Nor is a size that no screen shows: the form would be laid out at that size.
      const plat::TSize screen = plat::Application().Backend().ScreenSize();
      if (width > screen.cx || height > screen.cy) return;
      // The stored position is used only for a maximized form. Otherwise just the size is taken
      // and the form stays at its present position.
      if (maximized) {
        SetBounds(r.Left, r.Top, r.Width(), r.Height());
      } else {
        SetBounds(Left(), Top(), r.Width(), r.Height());
      }
    }
    // Comes after SetBounds, so that the form already has its stored rectangle when it is
    // maximized.
    if (maximized && !IsMaximized()) Maximize();
    // Spacers take a position and trees take column widths; other kinds of control are passed
    // over, as SaveState writes nothing for them. A control without a stored value keeps its
    // state.
    ForEachStoredControl(StoredControls, [&store](plat::TControl* control) {
      PConstCell value = store.ReadCell(StoredControlKey(control));
      if (!value) return;
      if (auto* spacer = dynamic_cast<TKRSpacer*>(control)) {
        spacer->SetPosition(CellToInteger(value));
      } else if (auto* tree = dynamic_cast<TKRCustomTree*>(control)) {
        CellToColumnWidths(value, tree);
      }
    });
  } catch (...) {
    // A broken stored state leaves the form as far as it got.
  }
}

// Writes the cells that LoadState reads, under the same names and keys. The rectangle is the
// normal one rather than the maximized one, which LoadState could mistake for an ordinary size.
void TKRStoredForm::SaveState(TConfigStore& store) {
  if (!KeepState) return;
  store.WriteCell("Maximized", BooleanToCell(IsMaximized() ? -1 : 0));
  store.WriteCell("Rect", CellFromRect(GetNormalBounds()));
  ForEachStoredControl(StoredControls, [&store](plat::TControl* control) {
    PCell value = nullptr;
    if (auto* spacer = dynamic_cast<TKRSpacer*>(control)) {
      value = IntegerToCell(spacer->GetPosition());
    } else if (auto* tree = dynamic_cast<TKRCustomTree*>(control)) {
      value = ColumnWidthsToCell(tree);
    } else {
      return;
    }
    store.WriteCell(StoredControlKey(control), value);
  });
}

// --- TKRCustomDialog -------------------------------------------------------------------------

namespace {

// One standard button: its picture, texts and the modal result it gives.
struct TDialogActionDef {
  const char* Image;
  const char* Caption;
  const char* Hint;
  std::int32_t Result;
};

// The row order is shared by the action and button arrays in the constructor, by ActionExecuted
// and by the bits that SetButtons tests. Moving a row means moving it in all of them.
constexpr TDialogActionDef kDialogActions[5] = {
    {"res>ok", "Ок", "Подтвердить изменения и закрыть", mrOk},
    {"res>apply", "Применить", "Применить изменения", mrApply},
    {"res>cancel", "Отмена", "Отвергнуть изменения и закрыть", mrCancel},
    {"res>ok", "Да", "Согласиться", mrYes},
    {"res>cancel", "Нет", "Отвергнуть", mrNo},
};

}  // namespace

// Stacks the content layout over the button row, then creates all five actions and buttons
// whatever the dialog needs; SetButtons later only shows or hides them. Descendants can thus reach
// every Action and Button field without a null check.
TKRCustomDialog::TKRCustomDialog(plat::TComponent* owner) : TKRStoredForm(owner) {
  TKRLayout* form = TKRLayout::CreateFor(this, false, loVertical);
  form->SetMargin(0);
  form->SetSpacing(0);
  FContentLayout = TKRLayout::CreateFor(form, false, loVertical);
  FContentLayout->SetMargin(0);
  FContentLayout->SetSpacing(0);
  FButtonRow = TKRLayout::CreateFor(form, false, loHorizontal);
  FButtonRow->SetMargin(10);
  FButtonRow->SetSpacing(10);
  FButtonRow->SetVertPolicy(spMinimum);
  // An empty stretching filler puts the buttons at the row's right end.
  FButtonRow->AddSubLayout()->SetMargin(0);

  TKRAction** actions[5] = {&ActionOk, &ActionApply, &ActionCancel, &ActionYes, &ActionNo};
  TKRButton** buttons[5] = {&ButtonOk, &ButtonApply, &ButtonCancel, &ButtonYes, &ButtonNo};
  std::vector<TKRCustomAction*> list;
  for (int i = 0; i < 5; ++i) {
    const TDialogActionDef& def = kDialogActions[i];
    TKRAction* action = TKRAction::Create(
        this, [this](TObject* sender) { ActionExecuted(dynamic_cast<TKRCustomAction*>(sender)); },
        def.Image, def.Hint, def.Caption, "Диалог");
    *actions[i] = action;
    list.push_back(action);
    auto* button = new TKRButton(GetChildHost());
    button->SetParent(GetChildHost());
    button->SetAction(action);
    button->Image().SetStyle(isStretch | isProportional);
    button->SetBounds(0, 0, 75, 23);
    button->SetLayout(FButtonRow);
    button->SetLayoutHint({75, 23});
    button->SetHorzPolicy(spMinimum);
    button->SetVertPolicy(spHint);
    plat::TSizeConstraints constraints = button->Constraints();
    constraints.MinWidth = 75;
    button->SetConstraints(constraints);
    button->SetTabStop(true);
    *buttons[i] = button;
  }
  // Ctrl+Enter belongs to this shortcut; DialogKey declines Enter with a modifier held and so does
  // not compete with it.
  ActionOk->SetShortCut(plat::scCtrl | plat::VK_RETURN);
  AddActions(list);

  SetFormOptions(FormOptions() | foEscapeCancels);
  SetOptions(Options() | poSizableEdges);
  // Must follow the loop above, because SetButtons goes through all five button pointers.
  SetButtons(dbOk | dbCancel);
  SetPositionMode(pmParentCenter);
  // A descendant's constructor adds its controls to the content.
  SetCurrentLayout(FContentLayout);
}

// Saves the state here, before the members of this class are gone; the base destructor's call then
// does nothing.
TKRCustomDialog::~TKRCustomDialog() { BeforeDestruction(); }

// Bit i shows row i of kDialogActions: the value 5, binary 101, shows rows 0 and 2, OK and Cancel.
// Zero hides the whole row and leaves the single buttons as they were. Alignment and layout
// updates are held back meanwhile, so the row is arranged once; each hold needs its matching
// release below.
void TKRCustomDialog::SetButtons(TDialogButtons bits) {
  if (bits == FButtons) return;
  FButtons = bits;
  DisableAlign();
  FButtonRow->BeginUpdate();
  FButtonRow->SetVisible(bits != 0);
  if (bits != 0) {
    TKRButton* buttons[5] = {ButtonOk, ButtonApply, ButtonCancel, ButtonYes, ButtonNo};
    for (int i = 0; i < 5; ++i) buttons[i]->SetLayoutVisible((bits >> i) & 1);
  }
  FButtonRow->EndUpdate();
  EnableAlign();
}

// Goes by the button set, not by what is visible at the moment; DialogKey checks that. OK wins
// over Yes, and a dialog with neither has no default, so Enter is not handled.
TKRButton* TKRCustomDialog::DefaultButton() const {
  if (FButtons & dbOk) return ButtonOk;
  if (FButtons & dbYes) return ButtonYes;
  return nullptr;
}

bool TKRCustomDialog::DialogKey(std::uint16_t key) {
  if (key != plat::VK_RETURN) return TKRStoredForm::DialogKey(key);
  // Enter with Shift, Ctrl or Alt is reported as not handled, which leaves Ctrl+Enter to the
  // shortcut of the OK action.
  if ((plat::GetShiftState() & (plat::ssShift | plat::ssCtrl | plat::ssAlt)) != 0) return false;
  TKRButton* button = DefaultButton();
  if (!button || !button->Visible() || !button->Enabled() || button->IsBlocked()) return false;
  // As a click: the button runs the action it is bound to now (a host dialog binds its OK to
  // its panel's) and gives the dialog its modal result.
  TKRClickRec click;
  click.Sender = button;
  click.Button = plat::TMouseButton::mbLeft;
  button->DoClick(click);
  return true;
}

// Turns an executed action into the modal result of its row. Actions that are not among the five,
// such as a descendant's own, match nothing and leave the result alone.
void TKRCustomDialog::ActionExecuted(TKRCustomAction* action) {
  const TKRAction* actions[5] = {ActionOk, ActionApply, ActionCancel, ActionYes, ActionNo};
  for (int i = 0; i < 5; ++i) {
    if (action == actions[i]) SetModalResult(kDialogActions[i].Result);
  }
}

void TKRCustomDialog::CheckModalResult(std::int32_t& result) {
  // The values are applied before the form's own check closes anything: a modeless dialog
  // would otherwise be released although its values were refused.
  if (result == mrOk || result == mrApply) {
    // An exception leaves this method before the base check below, so refused values keep the
    // dialog open. The program's own errors and silent aborts pass unchanged; other standard
    // exceptions are raised again through RaiseError with their text. The general handler has to
    // stay last, or it could catch the specific ones first.
    try {
      ApplyValues();
    } catch (const EKRException&) {
      throw;
    } catch (const EAbort&) {
      throw;
    } catch (const std::exception& error) {
      RaiseError(error.what());
    }
    // The controls show the applied values.
    if (result == mrApply) LoadValues();
  }
  TKRStoredForm::CheckModalResult(result);
}

}  // namespace kr

// --- TKRMessageBox ---------------------------------------------------------------------------

namespace kr {

namespace {

// The bar that shows a countdown: vertical, no text, flat, coloured like its parent.
TKRProgressBar* NewCountdownBar(plat::TWinControl* parent, TKRLayout* layout,
                                std::int32_t width) {
  auto* bar = new TKRProgressBar(parent);
  bar->SetParent(parent);
  bar->SetVertical(true);
  bar->SetTextKind(ptkNone);
  bar->SetSkinType(0);
  bar->SetFrame(fsSolid);
  bar->SetFrameWidth(0);
  bar->SetLayout(layout);
  // The width hint set on the next line decides the bar's width, so it stays a narrow strip while
  // its neighbours take the rest.
  bar->SetHorzPolicy(spHint);
  bar->SetLayoutWidth(width);
  return bar;
}

// A text-and-picture panel of a small window: drawn on the window's own colour, not as a band
// of another.
TKRImagePanel* NewInfoPanel(plat::TWinControl* parent, TKRLayout* layout) {
  auto* panel = new TKRImagePanel(parent);
  panel->SetParent(parent);
  panel->SetOptions(panel->Options() | poNoFrame | poFullRepaint);
  panel->SetFrameWidth(0);
  panel->SetDoubleBuffered(true);
  panel->SetParentColor(true);
  panel->SetLayout(layout);
  return panel;
}

// Room around a message's text, so that it keeps clear of the picture and the box's edges.
constexpr plat::TRect kMessageTextMargins{10, 6, 10, 6};

}  // namespace

// Lays out the content from left to right as countdown bar, picture and text, above the buttons
// inherited from the dialog. The bar and the timer are created idle; LoadValues starts them only
// when a timeout is set.
TKRMessageBox::TKRMessageBox(plat::TComponent* owner) : TKRCustomDialog(owner) {
  GetCaption()->SetText(std::string());
  Header()->IconButton()->Hide();
  // A second filler after the buttons centres them.
  ButtonRow()->AddSubLayout()->SetMargin(0);

  TKRLayout* content = ContentLayout();
  content->SetOrientation(loHorizontal);
  content->SetMargin(10);
  content->SetSpacing(10);
  plat::TWinControl* host = GetChildHost();
  FBar = NewCountdownBar(host, content, 8);
  FBar->Hide();
  FBar->SetParentColor(true);
  FBar->SetBarColor(FBar->Color());

  TKRLayout* column = TKRLayout::CreateFor(content, false, loVertical);
  column->SetMargin(0);
  column->SetSpacing(0);
  TKRLayout* row = TKRLayout::CreateFor(column, false, loHorizontal);
  row->SetMargin(0);
  row->SetSpacing(0);
  ImagePanel = NewInfoPanel(host, row);
  ImagePanel->SetLayoutWidth(20);
  ImagePanel->Image().SetStyle(isStretch | isProportional);
  ImagePanel->Image().SetBorder(0);
  plat::TSizeConstraints constraints = ImagePanel->Constraints();
  // Keeps the picture from being squeezed below 32 by 32 when the box is fitted to a short text.
  constraints.MinWidth = 32;
  constraints.MinHeight = 32;
  ImagePanel->SetConstraints(constraints);
  TextPanel = NewInfoPanel(host, row);
  TextPanel->SetLayoutWidth(80);
  // Read as a message: its lines start at the same place beside the picture.
  TextPanel->Text().SetTextStyle(tsVertAlignCenter | tsHorizAlignLeft);
  TextPanel->Text().SetMargins(kMessageTextMargins);

  ButtonOk->SetHint("Согласиться");
  ButtonCancel->SetHint("Не согласиться");

  FTimer = new plat::TTimer(this);
  FTimer->SetEnabled(false);
  FTimer->SetInterval(100);
  FTimer->OnTimer = [this](TObject*) { TimerStep(); };
}

// Stops the ticks first, since TimerStep uses the bar and the box itself, which are about to be
// taken apart.
TKRMessageBox::~TKRMessageBox() { FTimer->SetEnabled(false); }

void TKRMessageBox::LoadValues() {
  TKRCustomDialog::LoadValues();
  // A timeout of zero means the box waits for the user. A timer that already runs is left alone,
  // so a second LoadValues, as after Apply, does not start the countdown afresh.
  if (Timeout == 0 || FTimer->Enabled()) return;
  FLastTick = TickNow();
  FCounted = 0;
  FTimer->SetEnabled(true);
  FBar->SetMax(static_cast<std::int32_t>(Timeout));
  FBar->SetPosition(static_cast<std::int32_t>(Timeout));
  FBar->Show();
}

// Counts milliseconds actually passed rather than ticks, so late timer messages do not lengthen
// the countdown. With a timeout of 5000 and steps of exactly 100 the bar is empty at 5000, and the
// box closes on the next step, at 5100, because the test is strictly greater.
void TKRMessageBox::TimerStep() {
  const std::uint32_t now = TickNow();
  const std::uint32_t elapsed = plat::ElapsedTicks(FLastTick, now);
  // Moved forward before the pointer test, so that time spent hovering is dropped rather than
  // added in one lump when the pointer leaves.
  FLastTick = now;
  if (PointerOver(this)) return;
  FCounted += elapsed;
  // The comparison comes before the subtraction because both values are unsigned: a count past the
  // timeout would wrap to a huge number.
  FBar->SetPosition(static_cast<std::int32_t>(Timeout > FCounted ? Timeout - FCounted : 0));
  if (FCounted > Timeout) {
    FTimer->SetEnabled(false);
    // An expired countdown answers like Cancel, so callers cannot tell the two apart by the
    // result.
    SetModalResult(mrCancel);
  }
}

// Builds a box for one question, runs it modally and returns its modal result; the box is freed on
// return. An empty image address leaves the picture and the window icon as the constructor made
// them.
int ShowMessageBox(const std::string& imageAddr, const std::string& caption,
                   const std::string& text, TDialogButtons buttons, TObject* target,
                   std::uint32_t timeout) {
  auto box = std::make_unique<TKRMessageBox>();
  if (target) box->SetTarget(target);
  if (!imageAddr.empty()) {
    box->ImagePanel->Image().SetImageAddr(imageAddr);
    box->GetIcon()->SetImageAddr(imageAddr);
  }
  box->TextPanel->Text().SetText(text);
  box->SetButtons(buttons);
  box->GetCaption()->SetText(caption);
  box->SetParent(plat::Application().MainForm);
  // Measures the box, so the picture, text, buttons and caption have to be set before it.
  box->FitToPreferredSize();
  // Has to be set before the box is shown, because LoadValues reads it to decide whether to start
  // the countdown.
  box->Timeout = timeout;
  return box->ShowModal();
}

// Takes the text first and the caption second, the reverse of ShowInfoBox and AskYesNo. Both are
// strings, so swapped arguments compile without complaint.
void ShowErrorBox(const std::string& text, const std::string& caption) {
  ShowMessageBox("res>error", caption, text, dbOk, nullptr, 0);
}

void ShowInfoBox(const std::string& caption, const std::string& text, std::uint32_t timeout) {
  ShowMessageBox("res>info", caption, text, dbOk, nullptr, timeout);
}

// Anything but Yes counts as no, including a box closed without an answer. Enter answers Yes, as
// DefaultButton picks it when there is no OK.
bool AskYesNo(const std::string& caption, const std::string& text, TObject* target) {
  return ShowMessageBox("res>help", caption, text, dbYes | dbNo, target, 0) == mrYes;
}

// --- TKRPopupWindow --------------------------------------------------------------------------

namespace {

// The notice window created last, or null. The constructor sets it and the destructor clears it;
// it does not own the window.
TKRPopupWindow* GPopupWindow = nullptr;

// Milliseconds between two steps of a notice's countdown.
constexpr std::uint32_t kNoticeStep = 100;

}  // namespace

TKRPopupWindow* TKRPopupWindow::Instance() { return GPopupWindow; }

// Registers the window as the shared one at once, then builds it hidden: the countdown bar, the
// picture, and the title above the text. Popup later fills in size, place and countdown, so one
// window can serve many notices.
TKRPopupWindow::TKRPopupWindow(plat::TComponent* owner) : TKRCustomPanel(owner) {
  GPopupWindow = this;
  SetVisible(false);
  SetFrameWidth(2);
  SetFrameColor1(0x000000);
  const plat::TColor background = plat::ColorToRGB(plat::clInfoBk);
  SetColor(background);
  plat::TSizeConstraints constraints = Constraints();
  constraints.MinHeight = 80;
  SetConstraints(constraints);

  FTimer = new plat::TTimer(this);
  FTimer->SetEnabled(false);
  FTimer->SetInterval(kNoticeStep);
  FTimer->OnTimer = [this](TObject*) { TimerStep(); };

  // Built with the builder, leaving its current layout as it was.
  TLayoutSaver saver;
  TKRLayout* layout = LayoutBegin(this, loHorizontal, 4, 4);
  FBar = NewCountdownBar(this, layout, 10);
  // A darker shade of the window's own background, so that the bar stands out from it and still
  // follows the system's hint colour.
  FBar->SetBarColor(AdjustColorBrightness(background, -30));
  FBar->SetColor(background);

  FImagePanel = LayoutAddLabel(std::string(), std::string(),
                               tsVertAlignCenter | tsHorizAlignRight | tsWordWrap);
  FImagePanel->SetParentColor(true);
  FImagePanel->Image().SetBorder(0);
  plat::TSizeConstraints imageLimits = FImagePanel->Constraints();
  imageLimits.MinWidth = 40;
  FImagePanel->SetConstraints(imageLimits);

  LayoutBeginNested(loVertical, 0, 20);
  // Blank fillers of width 300 keep the texts from shrinking to a narrow column.
  LayoutNewSubLayout();
  // Remembers the layout that holds the fillers, so that after the pop below the second filler
  // goes under the texts as the first went above them.
  LayoutPush();
  LayoutBeginNested(loVertical, 0, -1);
  auto textPanel = [] {
    TKRImagePanel* panel = LayoutAddLabel(std::string(), std::string(),
                                          tsVertAlignTop | tsHorizAlignLeft);
    // The texts sit on the window's colour, not on bands of their own.
    panel->SetParentColor(true);
    panel->Text().SetMargins({10, 0, 20, 0});
    return panel;
  };
  FTitlePanel = textPanel();
  FTitlePanel->Font().SetStyle({plat::fsBold});
  FTextPanel = textPanel();
  FTextPanel->SetVertPolicy(spMinimum);
  LayoutPop();
  LayoutNewSubLayout();

  // The window exists (hidden) from the start, so that its first placement can measure it.
  if (plat::Application().Initialized()) ShowOnScreen(true);

  const std::initializer_list<TKRCustomPanel*> children = {FBar, FImagePanel, FTitlePanel,
                                                          FTextPanel};
  // A press on a child goes to that child and not to the window's MouseDown, so each child needs
  // its own hook to make a click anywhere dismiss the notice.
  for (TKRCustomPanel* panel : children) WatchPress(panel);
}

TKRPopupWindow::~TKRPopupWindow() {
  FTimer->SetEnabled(false);
  // A released window may be freed after ShowNotice has already made its successor. The comparison
  // keeps the old window from clearing the pointer to the new one.
  if (GPopupWindow == this) GPopupWindow = nullptr;
}

void TKRPopupWindow::WatchPress(TKRCustomPanel* panel) {
  panel->MessageHook = [this](TObject*, plat::TMessage& message) {
    if (message.Msg == plat::WM_LBUTTONDOWN || message.Msg == plat::WM_RBUTTONDOWN ||
        message.Msg == plat::WM_MBUTTONDOWN) {
      Dismiss();
      // Marks the message as dealt with after the press has dismissed the notice.
      message.Result = 1;
    }
  };
}

// Covers presses on the window's own surface, between and around the child panels.
void TKRPopupWindow::MouseDown(plat::TMouseButton button, plat::TShiftState shift, int x, int y) {
  Dismiss();
}

void TKRPopupWindow::SetTitle(const std::string& text) { FTitlePanel->Text().SetText(text); }

void TKRPopupWindow::SetText(const std::string& text) { FTextPanel->Text().SetText(text); }

TKRImageContainer* TKRPopupWindow::GetImage() { return &FImagePanel->Image(); }

// Shows the notice or, if it is already showing, restarts it with its new contents. Title, text
// and picture must be set before, as the size is measured here.
void TKRPopupWindow::Popup() {
  // A modal run blocks the other windows; a notice must still show and count down.
  if (IsBlocked()) Block(true, BlockCount());
  if (!IsTopLevel()) ShowOnScreen(true);
  // An empty title gives up its place in the layout. This comes before GetPreferredSize, so the
  // height fits what is really shown.
  FTitlePanel->SetLayoutVisible(!FTitlePanel->Text().Text().empty());
  const plat::TSize size = GetPreferredSize();
  const plat::TRect area = plat::Application().Screen().WorkAreaRect();
  // Puts the window 10 pixels from the left and bottom edges of the work area: with a bottom of
  // 1040 and a height of 80 its top is 1040 - 10 - 80 = 950.
  SetBounds(area.Left + 10, area.Bottom - 10 - size.cy, size.cx, size.cy);
  SetZOrder(true);

  FSteps = 0;
  // A display time of 5000 at an interval of 100 gives 50 steps, the length of the bar.
  const int steps = static_cast<int>(DisplayTime / FTimer->Interval());
  FBar->SetMax(steps);
  FBar->SetPosition(steps);

  FFocusWindow = 0;
  SetVisible(true);
  SetState(State() & ~psFocused);
  // Switching the timer off and on starts a full interval, even when an earlier notice left it
  // running.
  FTimer->SetEnabled(false);
  FTimer->SetEnabled(true);
}

void TKRPopupWindow::TimerStep() {
  // Noted on each step, also while the pointer rests on the notice, so that Dismiss returns the
  // focus to where the user was last. The handle is kept instead of the pointer because the
  // control may be gone by then.
  if (plat::TWinControl* focused = plat::GetFocus()) FFocusWindow = focused->Handle();
  if (PointerOver(this)) return;
  // Counts steps, not elapsed time as the message box does; hovering simply leaves steps out. With
  // 50 steps planned, the notice goes on the 51st counted one.
  ++FSteps;
  FBar->SetPosition(FBar->Position() - 1);
  if (FSteps > static_cast<int>(DisplayTime / FTimer->Interval())) Dismiss();
}

// Hides and releases the window, then hands the focus back. The members are still read after
// Release, and a press or timer handler may still be running, so this relies on the window being
// freed later and not at once.
void TKRPopupWindow::Dismiss() {
  FTimer->SetEnabled(false);
  SetVisible(false);
  Release();
  if (FFocusWindow != 0) {
    plat::TWinControl* previous = plat::FindControl(FFocusWindow);
    // The control may have been destroyed, may have the focus already or may be unable to take it;
    // in these cases the focus stays where it is. A notice dismissed before its first step has
    // noted no handle and changes nothing.
    if (previous && previous != plat::GetFocus() && previous->CanFocus()) previous->SetFocus();
  }
}

// Reuses the window that is showing, so a second notice replaces the first and starts its time
// again instead of queueing behind it.
void ShowNotice(const std::string& text, const std::string& caption, const std::string& imageAddr) {
  TKRPopupWindow* window = TKRPopupWindow::Instance();
  // A window already released but not yet freed is not reused.
  if (window && (window->State() & psReleased)) window = nullptr;
  if (!window) {
    // Without a main form the application owns it, so that it goes when the window layer stops.
    plat::TComponent* owner = plat::Application().MainForm;
    if (!owner) owner = &plat::Application().WindowOwner();
    window = new TKRPopupWindow(owner);
  }
  window->SetTitle(caption);
  window->SetText(text);
  // Set on each call, even when empty, because a reused window still holds the address of the
  // previous notice.
  window->GetImage()->SetImageAddr(imageAddr);
  window->Popup();
}

void ShowErrorNotice(const std::string& text, const std::string& caption) {
  ShowNotice(text, caption, "res>error");
}

void ShowWarningNotice(const std::string& text, const std::string& caption) {
  ShowNotice(text, caption, "res>warning");
}

void ShowInfoNotice(const std::string& text, const std::string& caption) {
  ShowNotice(text, caption, "res>info");
}

// --- TKRProgressDialog -----------------------------------------------------------------------

namespace {

TKRImagePanel* NewDetailLabel(plat::TWinControl* parent, TKRLayout* layout, const std::string& text,
                              TTextStyle align) {
  auto* label = new TKRImagePanel(parent);
  label->SetParent(parent);
  label->SetFrameWidth(0);
  // Callers pass the horizontal alignment only; the vertical centring is added here.
  label->Text().SetTextStyle(tsVertAlignCenter | align);
  label->Text().SetText(text);
  label->SetLayout(layout);
  return label;
}

}  // namespace

// Builds a row of three caption and value pairs above the bar. Only the value labels are kept in
// fields, since the captions never change.
TKRProgressDialog::TKRProgressDialog(plat::TComponent* owner) : TKRForm(owner) {
  TKRLayout* layout = TKRLayout::CreateFor(this, false, loVertical);
  plat::TWinControl* host = GetChildHost();
  FDetailRow = TKRLayout::CreateFor(layout, false, loHorizontal);
  FDetailRow->SetMargin(0);
  TKRImagePanel** values[3] = {&FTotalLabel, &FDoneLabel, &FSpeedLabel};
  const char* captions[3] = {"Всего :", "Сделано :", "Скорость (оп/сек) :"};
  for (int i = 0; i < 3; ++i) {
    NewDetailLabel(host, FDetailRow, captions[i], tsHorizAlignRight);
    *values[i] = NewDetailLabel(host, FDetailRow, std::string(), tsHorizAlignLeft);
  }
  // Hidden before the height is fitted below, so the window starts at the height of the bar alone;
  // Refresh shows the row once details are switched on.
  FDetailRow->SetVisible(false);
  FBar = new TKRProgressBar(host);
  FBar->SetParent(host);
  FBar->SetLayout(layout);
  FitToPreferredHeight();
  Header()->IconButton()->Hide();
  Header()->CloseButton()->Hide();
}

TKRProgressDialog::~TKRProgressDialog() = default;

// Shows the window without a modal loop and returns it, so the caller's work goes on while it is
// up. The position mode is set before Show, and the repaint at the end draws the window before
// that work begins.
TKRProgressDialog* TKRProgressDialog::CreateShown(const std::string& caption) {
  auto* dialog = new TKRProgressDialog();
  dialog->GetCaption()->SetText(caption);
  dialog->SetParent(plat::Application().MainForm);
  dialog->SetPositionMode(pmParentCenter);
  dialog->Show();
  dialog->Place();
  dialog->Repaint();
  return dialog;
}

// The bar counts from zero, so its maximum is one below the total: SetProgress(3, 10) sets a
// maximum of 9, and this gives back 10.
std::int32_t TKRProgressDialog::Total() const { return FBar->Max() + 1; }

std::int32_t TKRProgressDialog::Done() const { return FBar->Position(); }

// The single place that moves the bar; SetTotal and SetDone both come through here, each passing
// the other value as it stands. It may run the application's messages through Refresh, so a caller
// must be ready for other handlers to run inside it.
void TKRProgressDialog::SetProgress(std::int32_t done, std::int32_t total) {
  FBar->SetMax(std::max(total - 1, 0));
  FBar->SetPosition(done);
  Refresh();
}

void TKRProgressDialog::SetTotal(std::int32_t n) {
  // A negative total is taken as zero before the comparison.
  n = std::max(n, 0);
  if (n == Total()) return;
  SetProgress(Done(), n);
}

void TKRProgressDialog::SetDone(std::int32_t n) {
  // An unchanged count returns early, which also spares the message run that Refresh may do.
  if (n == Done()) return;
  SetProgress(n, Total());
}

void TKRProgressDialog::SetShowDetails(bool on) {
  if (on == FDetails) return;
  FDetails = on;
  Refresh();
}

void TKRProgressDialog::LoadValues() {
  TKRForm::LoadValues();
  // The window is on its way to the screen: the labels are filled without running the messages,
  // which could free the window (or show it again) in the middle of its showing.
  Refresh(false);
  // Needed besides the call in Refresh, which returns at once while details are off: this one
  // starts the clock when the window is shown, so the speed covers the whole run even if details
  // are switched on later.
  ComputeSpeed();
}

// Gives the average since the first call, not the present pace: 50 operations after 2500 ms are 50
// / 2.5 = 20 per second. The first call only sets the start, and with no time elapsed the speed is
// 0, which avoids a division by zero.
void TKRProgressDialog::ComputeSpeed() {
  const std::uint32_t now = TickNow();
  if (!FStarted) {
    FStarted = true;
    FStartTick = now;
  }
  const std::uint32_t elapsed = plat::ElapsedTicks(FStartTick, now);
  FSpeed = elapsed > 0 ? Done() / (elapsed / 1000.0) : 0;
}

// Updates the labels at most once per refresh interval, however often progress is reported. A
// skipped update is not made up later: the labels keep their old numbers until the next call that
// comes after the interval.
void TKRProgressDialog::Refresh(bool runMessages) {
  if (!FDetails) return;
  const std::uint32_t now = TickNow();
  // FRefreshed lets the first call through, as FLastRefresh holds no real time before it.
  if (FRefreshed && plat::ElapsedTicks(FLastRefresh, now) <= FRefreshInterval) return;
  FRefreshed = true;
  FLastRefresh = now;
  ComputeSpeed();
  if (!FDetailRow->IsVisible()) FDetailRow->SetVisible(true);
  FTotalLabel->Text().SetText(std::to_string(FBar->Max()));
  FDoneLabel->Text().SetText(std::to_string(Done()));
  FSpeedLabel->Text().SetText(plat::Format("%2.2f", {FSpeed}));
  // Keeps the windows alive during work that does not return to the message loop. It stays the
  // last step, because a handler run here may free this window and no member may be touched
  // afterwards.
  if (runMessages && plat::Application().Initialized()) plat::Application().ProcessMessages();
}

}  // namespace kr
