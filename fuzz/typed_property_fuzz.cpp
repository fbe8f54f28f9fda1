// Arbitrary input to the scenario designer's typed properties, with the window layer on the
// headless back end and the configuration store on a file of the process's own. The first byte
// picks what gets the rest:
//   0..9    the list editor of one of the ten value classes, bound to a property of it;
//   10..19  the tool-bar editor of a class (the image has none: the input is skipped);
//   20..29  the value cell of a class: the next byte is the cell's kind, the rest its data;
//   30      the stored palette ("TCPropColor", "Colors"), then a colour list editor fills;
//   31      the recent fonts ("FontComboBox", "LastFonts"), then a font combo box fills;
//   32      a text container (style, margins, font) read into the text group and written back;
//   33      the stored property templates ("TPropTemplatePlugin", "Templates"): with the next
//           byte's low bit a raw cell of the byte's kind, else a template list built from the
//           rest (values of the stand-ins' UIDs and others, cells of every kind, used flags,
//           fields of the wrong kind). The plug-in loads it at a session's opening, the tool
//           shows it in its combo box, both template dialogs show it and are answered, and every
//           template is matched against and applied to a label and a panel (stand-ins whose
//           adapters offer typed properties of most classes);
//   34      the hot-key text of a script action's panel, applied: the action then has no
//           shortcut or one whose text reads back as the same shortcut, and the panel loaded
//           again shows that text;
//   35      the default value of an attribute option typed in the data-source properties dialog:
//           the next byte picks the attribute's value type (logic, symbol, week day, month,
//           string, date, time, event, the numeric kinds, two time discretes), the rest is the
//           text; then OK;
//   36      a user filter text given to the data-source properties dialog, then OK;
//   37      a help reference and anchor turned into the command line of the document opener:
//           the next byte's bit 0 is the browser mode, bit 1 asks for a start, bits 2-3 make
//           the reference the path of a file of the run's folder whose name holds blanks,
//           quotes, tabs or shell characters (chosen by the reference's first byte; with 2 the
//           reference text follows the path), else the reference is the text itself; the byte
//           after it is the reference's length; the rest is the anchor.
// For an editor the rest is synthetic input, two bytes a step: the first picks a printable
// character to type, Enter, Esc, Tab, an arrow, Delete or a click, the second the character or
// the click's place in the control; a modal dialog that opens (the picture or colour dialog) is
// answered OK or Cancel by the step's low bit.
//
// Every input ends with the property holding a value of its kind (its value cell is taken by a
// fresh property of its class to the same cell), or the input failing with an error; a value cell
// that is taken reads back as the same value. A stored palette or font list either fills or fails with an
// error, never grows beyond its bounds. A container read into the group and written back keeps
// its style, margins and font. Stored templates either load or fail with an error that leaves
// no template; a loaded list saves and loads again to the same bytes; the tool's combo box holds
// one item per template and "[ Не по шаблону ]". A refused default leaves the option's value as it
// was, and the options OK writes read back; a refused filter leaves the data source unwritten.
// A help command line splits into exactly two arguments, the opener and the target, whatever the
// file name and anchor hold; the settings panel shows the command line of its own controls; a
// start either raises a clear error (a missing file) or ends quietly (the opener cannot start).
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "components/base/com_props.h"
#include "datasources/base/data_source.h"
#include "datasources/base/ds_options.h"
#include "datasources/client/cl_data_source.h"
#include "designer/datasources/ds_props_dialog.h"
#include "designer_om/variables/formula_panel.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/model/value_physics.h"
#include "storage/base/atom_value_base.h"
#include "ui/controls/edit.h"
#include "ui/trees/tree.h"
#include "designer/properties/color_choosers.h"
#include "designer/properties/font_combo.h"
#include "designer/properties/prop_templates.h"
#include "designer/properties/text_container_props.h"
#include "designer/properties/typed_props.h"
#include "designer/script/script_action.h"
#include "designer/tools/user_help.h"
#include "script/script_root.h"
#include "designer_fuzz_setting.h"
#include "foundation/cells/cell.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/files/engine_paths.h"
#include "foundation/registry/config_store.h"
#include "platform/folder.h"
#include "platform/gui/font.h"
#include "platform/gui/keys.h"
#include "platform/process.h"
#include "support/modal_forms.h"
#include "ui/controls/form.h"
#include "ui/controls/panel.h"
#include "ui/extctrls/tool_bar.h"
#include "ui/controls/text_container.h"
#include "ui/trees/combo_box.h"
#include "ui/trees/tree_items.h"

using namespace kr;

namespace {

constexpr int kClassCount = 10;
constexpr const char* kUid = "0123456789ABCDEF0123456789ABCDEF";

std::unique_ptr<comprops::TComPropCustom> MakeProp(int index) {
  switch (index) {
    case 0: return std::make_unique<TCPropString>(kUid, "Fuzz");
    case 1: return std::make_unique<TCPropTextAlign>(kUid, "Fuzz");
    case 2: return std::make_unique<TCPropTextFont>(kUid, "Fuzz");
    case 3: return std::make_unique<TCPropBoolean>(kUid, "Fuzz");
    case 4: return std::make_unique<TCPropFontSize>(kUid, "Fuzz");
    case 5: return std::make_unique<TCPropInteger>(kUid, "Fuzz");
    case 6: {
      auto prop = std::make_unique<TCPropEnum>(kUid, "Fuzz");
      prop->AddItem(0, "zero", "");
      prop->AddItem(7, "seven", "text_clip");
      prop->AddItem(-1, "minus", "");
      return prop;
    }
    case 7: return std::make_unique<TCPropFrameStyle>(kUid, "Fuzz");
    case 8: return std::make_unique<TCPropColor>(kUid, "Fuzz");
    default: return std::make_unique<TCPropImage>(kUid, "Fuzz");
  }
}

// What a property holds is a value of its kind: a fresh property of its class takes its cell to
// the same cell (an image property without a picture has no cell).
void CheckValue(const comprops::TComPropCustom& prop) {
  const TCellHolder first = prop.GetValueCell();
  // An image property without a picture gives no cell (and takes none back).
  if (auto* image = dynamic_cast<const TCPropImage*>(&prop); image && !first) {
    if (image->Image()) std::abort();
    return;
  }
  std::unique_ptr<comprops::TComPropCustom> fresh = comprops::TComPropCustom::CreateLike(prop);
  try {
    fresh->SetValueCell(first.get());
  } catch (const std::exception&) {
    std::abort();
  }
  const TCellHolder second = fresh->GetValueCell();
  if (!SameCell(first.get(), second.get())) std::abort();
}

// Listens to a property's edits: every written value must be one of its kind.
class TEditChecker : public TObject {
 public:
  explicit TEditChecker(comprops::TComPropCustom& prop) : FProp(prop) {
    prop.ChangeSignal().Connect(SignalHandler<&TEditChecker::Edited>(this));
  }
  ~TEditChecker() override { FProp.ChangeSignal().DisconnectObject(this); }

 private:
  void Edited(TObject*, std::intptr_t) { CheckValue(FProp); }
  comprops::TComPropCustom& FProp;
};

bool GAnswerOk = false;

// A modal dialog opened by the input is answered at once, OK or Cancel.
void AnswerModalRuns() {
  for (TKRCustomPanel* panel : PanelRegistry()) {
    TKRCustomForm* form = panel->AsForm();
    if (form && form->IsModal()) form->SetModalResult(GAnswerOk ? mrOk : mrCancel);
  }
  plat::PostMessage(plat::Application().Handle(), plat::WM_NULL);
}

void Run() { plat::Application().ProcessMessages(); }

plat::THeadlessBackend& Backend() {
  return static_cast<plat::THeadlessBackend&>(plat::Application().Backend());
}

// The synthetic input of the bytes to the control.
void Drive(plat::TControl& control, const std::uint8_t* data, std::size_t size) {
  static const std::uint16_t kKeys[] = {plat::VK_RETURN, plat::VK_ESCAPE, plat::VK_TAB,
                                        plat::VK_UP,     plat::VK_DOWN,   plat::VK_DELETE,
                                        plat::VK_BACK,   plat::VK_SPACE};
  auto* win = dynamic_cast<plat::TWinControl*>(&control);
  if (win && win->CanFocus()) win->SetFocus();
  Run();
  for (std::size_t i = 0; i + 1 < size && i < 64; i += 2) {
    const std::uint8_t action = data[i];
    const std::uint8_t value = data[i + 1];
    GAnswerOk = (action & 1) != 0;
    switch (action % 4) {
      case 0:
      case 1: {
        const char c = static_cast<char>(0x20 + value % 0x5F);  // printable ASCII
        Backend().TypeText(std::string(1, c));
        break;
      }
      case 2:
        Backend().Key(kKeys[value % std::size(kKeys)]);
        break;
      default: {
        // A click at a place of the control or just under it (where drop-downs open).
        const int x = (value & 0x0F) * std::max(control.Width(), 1) / 16;
        const int y = (value >> 4) * (control.Height() * 4) / 16;
        const plat::TPoint point = control.ClientToScreen({x, y});
        Backend().MouseMove(point);
        Backend().Click(point);
        break;
      }
    }
    Run();
  }
}

void EditorInput(int index, bool toolBar, const std::uint8_t* data, std::size_t size) {
  auto& setting = fuzz::DesignerFuzzSetting();
  std::unique_ptr<comprops::TComPropCustom> prop = MakeProp(index);
  TEditChecker checker(*prop);
  std::unique_ptr<comprops::TComPropEditor> editor;
  try {
    if (toolBar) {
      editor.reset(prop->NewBarEditor(nullptr));
      if (editor) editor->ShowValue();
    } else {
      editor.reset(prop->NewListEditor(nullptr));
    }
  } catch (const std::exception&) {
    return;  // a colour editor over a damaged stored palette
  }
  if (!editor) return;
  plat::TControl* control = editor->GetControl();
  if (!control) return;
  control->SetParent(setting.Desktop);
  control->SetBounds(20, 20, std::max(control->Width(), 150), control->Height());
  setting.Run();
  try {
    Drive(*control, data, size);
  } catch (const std::exception&) {
    // A clean error of the input.
  }
  editor.reset();
  setting.Run();
  CheckValue(*prop);
}

void CellInput(int index, const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size - 1 > kMaxCellSize - 4) return;
  const TCellHolder cell(MakeCell(data[0], data + 1, size - 1));
  std::unique_ptr<comprops::TComPropCustom> prop = MakeProp(index);
  try {
    prop->SetValueCell(cell.get());
  } catch (const std::exception&) {
    CheckValue(*prop);
    return;
  }
  CheckValue(*prop);
  // A taken value reads back the same: the value the cell holds, not its bytes (a string cell's
  // bytes after its text, a flag's non-zero word and a picture's stored form may differ).
  const TCellHolder back = prop->GetValueCell();
  bool same = true;
  switch (CellKind(cell.get())) {
    case kCellStr: same = CellToString(back.get()) == CellToString(cell.get()); break;
    case kCellInt: same = CellToInteger(back.get()) == CellToInteger(cell.get()); break;
    case kCellBool:
      same = CellToBoolean(back.get(), false) == CellToBoolean(cell.get(), false);
      break;
    case kCellFlags: same = SameCell(back.get(), cell.get()); break;
    default: break;
  }
  if (!same) std::abort();
}

void StoreText(const char* store, const char* value, const std::uint8_t* data, std::size_t size) {
  TConfigStore config(store);
  // The first byte chooses a string or a raw cell of the byte's kind.
  if (size > 0 && (data[0] & 1)) {
    config.WriteCell(value, MakeCell(data[0] >> 1, data + 1, size - 1));
  } else {
    const std::string text(reinterpret_cast<const char*>(data), size);
    config.WriteCell(value, StringToCell(size ? text.substr(1) : text));
  }
}

void PaletteInput(const std::uint8_t* data, std::size_t size) {
  try {
    StoreText(kPaletteStore, kPaletteValue, data, size);
  } catch (const std::exception&) {
    return;  // the store refused the value
  }
  try {
    TColorListEditor editor;
    if (editor.Combo()->GetItems()->Count() > kMaxPaletteColors) std::abort();
  } catch (const std::exception&) {
  }
}

void FontsInput(const std::uint8_t* data, std::size_t size) {
  try {
    StoreText(TFontCombobox::kStoreName, TFontCombobox::kStoreValue, data, size);
  } catch (const std::exception&) {
    return;
  }
  try {
    TFontCombobox combo;
    combo.Fill();
    if (!combo.AllFontsMode() && combo.GetItems()->Count() > TFontCombobox::kRecentShown + 1) {
      std::abort();
    }
  } catch (const std::exception&) {
  }
}

// A comparable picture of what the group maps.
struct TContainerState {
  TTextStyle Style;
  plat::TRect Margins;
  std::string Text;
  std::string FontName;
  std::uint8_t FontStyle;
  std::int32_t FontSize;
  plat::TColor FontColor;
  bool operator==(const TContainerState&) const = default;
};

TContainerState StateOf(const TKRTextContainer& text) {
  const plat::TFont* font = text.Font();
  return {text.TextStyle(),
          text.Margins(),
          text.Text(),
          font ? font->Name() : std::string(),
          font ? font->Style().Bits() : std::uint8_t{0},
          font ? font->Size() : 0,
          font ? font->Color() : 0};
}

class TGroupAdapter : public comprops::TComPropAdapter {
 public:
  bool Accepts(TObject*) const override { return false; }
};

void ContainerInput(const std::uint8_t* data, std::size_t size) {
  if (size < 24) return;
  auto word = [&](std::size_t at) {
    return static_cast<std::int32_t>(data[at] | (data[at + 1] << 8) | (data[at + 2] << 16) |
                                     (static_cast<std::uint32_t>(data[at + 3]) << 24));
  };
  TKRTextContainer text;
  // Both bits of a pair (word wrap and ellipsis, the two multi-line modes) read as one of them:
  // a style holding both is not expected back unchanged.
  TTextStyle style = static_cast<TTextStyle>(data[0] | (data[1] << 8));
  if ((style & tsEllipsis) && (style & tsWordWrap)) style &= ~tsWordWrap;
  if ((style & tsMultiline) && (style & tsSemiMultiline)) style &= ~tsSemiMultiline;
  text.SetTextStyle(style);
  text.SetMargins({word(2), word(6), word(10), word(14)});
  if (data[18] & 1) {
    auto* font = new plat::TFont();
    text.SetFont(font);
    text.OwnsFont = true;
    font->SetStyle(plat::TFontStyles::FromBits(data[19] & 0x0F));
    font->SetSize(static_cast<std::int8_t>(data[20]));
    font->SetColor(word(20) & 0xFFFFFF);
  }
  text.SetText(std::string(reinterpret_cast<const char*>(data + 24), size - 24));
  if (!text.Font()) {
    // The group's font properties give the container a font; compare with one made alike.
    text.SetFont(new plat::TFont());
    text.OwnsFont = true;
  }
  const TContainerState before = StateOf(text);
  TGroupAdapter adapter;
  TTextContainerProps group(kAllTextProps, "Fuzz", "", adapter);
  for (int bit = 0; bit < kTextPropCount; ++bit) group.ReadProp(group.Prop(bit), text);
  for (int bit = 0; bit < kTextPropCount; ++bit) {
    CheckValue(*group.Prop(bit));
    group.WriteProp(group.Prop(bit), text);
  }
  if (!(StateOf(text) == before)) std::abort();
  if (text.ModifyFlags != (tmfText | tmfTextStyle | tmfFont | tmfMargins)) std::abort();
}

// --- Stored property templates ---------------------------------------------------------------

// The stand-ins' property UIDs; the last is no property of theirs.
constexpr const char* kTemplUids[] = {
    "A0000000000000000000000000000001", "A0000000000000000000000000000002",
    "A0000000000000000000000000000003", "A0000000000000000000000000000004",
    "A0000000000000000000000000000005", "A0000000000000000000000000000006",
    "A0000000000000000000000000000007", "A0000000000000000000000000000008",
    "A0000000000000000000000000000009", "AFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"};

// A label and a panel: what their adapters write is kept as value cells.
class TFakeEntity : public TObject {
 public:
  explicit TFakeEntity(bool panel) : Panel(panel) {}
  bool Panel;
  std::map<std::string, TCellHolder> Values;
};

std::unique_ptr<comprops::TComPropCustom> MakeTemplProp(int index) {
  const char* uid = kTemplUids[index];
  switch (index) {
    case 0: return std::make_unique<TCPropString>(uid, "Fuzz");
    case 1: return std::make_unique<TCPropTextAlign>(uid, "Fuzz");
    case 2: return std::make_unique<TCPropTextFont>(uid, "Fuzz");
    case 3: return std::make_unique<TCPropBoolean>(uid, "Fuzz");
    case 4: return std::make_unique<TCPropFontSize>(uid, "Fuzz");
    case 5: return std::make_unique<TCPropInteger>(uid, "Fuzz");
    case 6: return std::make_unique<TCPropEnum>(uid, "Fuzz");
    case 7: return std::make_unique<TCPropFrameStyle>(uid, "Fuzz");
    case 8: return std::make_unique<TCPropColor>(uid, "Fuzz");
    default: return std::make_unique<TCPropImage>(uid, "Fuzz");
  }
}

// The properties of a stand-in, of the classes listed. Reading gives the kept cell (only cells
// the property gave are kept, so it never refuses one); writing keeps the property's cell.
class TFakeAdapter : public comprops::TComPropAdapter {
 public:
  TFakeAdapter(std::initializer_list<int> classes, bool panel) : FPanel(panel) {
    for (int index : classes) AddProp(MakeTemplProp(index));
  }
  bool Accepts(TObject* object) const override {
    auto* entity = dynamic_cast<TFakeEntity*>(object);
    return entity && entity->Panel == FPanel;
  }
  void ReadProp(comprops::TComPropCustom* prop) override {
    auto* entity = static_cast<TFakeEntity*>(Entity());
    auto it = entity->Values.find(prop->Uid());
    if (it == entity->Values.end()) return;
    try {
      prop->SetValueCell(it->second.get());
    } catch (const std::exception&) {
      std::abort();
    }
  }
  void WriteProp(comprops::TComPropCustom* prop) override {
    CheckValue(*prop);
    auto* entity = static_cast<TFakeEntity*>(Entity());
    TCellHolder cell = prop->GetValueCell();
    if (cell) {
      entity->Values[prop->Uid()] = std::move(cell);
    } else {
      entity->Values.erase(prop->Uid());
    }
  }

 private:
  bool FPanel;
};

// The label: text, alignment, font name and size, flag, integer, frame style and colour.
class TFakeLabelAdapter : public TFakeAdapter {
 public:
  KR_CLASS(TFakeLabelAdapter, comprops::TComPropAdapter)
  TFakeLabelAdapter() : TFakeAdapter({0, 1, 2, 3, 4, 5, 7, 8}, false) {}
};

// The panel: flag, integer, enumeration, colour and picture.
class TFakePanelAdapter : public TFakeAdapter {
 public:
  KR_CLASS(TFakePanelAdapter, comprops::TComPropAdapter)
  TFakePanelAdapter() : TFakeAdapter({3, 5, 6, 8, 9}, true) {}
};

// A small reader of the fuzz bytes.
struct TByteSource {
  const std::uint8_t* Data;
  std::size_t Size;
  std::size_t At = 0;
  bool Empty() const { return At >= Size; }
  std::uint8_t Next() { return At < Size ? Data[At++] : 0; }
  std::string Text(std::size_t most) {
    std::string text;
    const std::size_t length = Next() % (most + 1);
    for (std::size_t i = 0; i < length && !Empty(); ++i) text += static_cast<char>(Next());
    return text;
  }
};

PCell FuzzCell(TByteSource& bytes) {
  switch (bytes.Next() % 7) {
    case 0: {
      std::uint32_t value = 0;
      for (int i = 0; i < 4; ++i) value = (value << 8) | bytes.Next();
      return IntegerToCell(static_cast<std::int32_t>(value));
    }
    case 1: return StringToCell(bytes.Text(12));
    case 2: return BooleanToCell(bytes.Next() & 1 ? -1 : 0);
    case 3: return nullptr;
    case 4: {
      const std::uint8_t style[2] = {bytes.Next(), bytes.Next()};
      return MakeCell(kCellFlags, style, 2);
    }
    case 5: return MakeCell(kCellNode, nullptr, 0);
    default: {
      const std::uint8_t kind = bytes.Next();
      const std::string raw = bytes.Text(16);
      return MakeCell(kind, raw.data(), raw.size());
    }
  }
}

// A stored template list built from the bytes: templates, values and now and then a field of
// the wrong kind.
PCell BuildStoredTemplates(TByteSource& bytes) {
  TObjMaker maker(TObjMaker::CreateNew);
  int templ = 0;
  int value = 0;
  while (!bytes.Empty() && templ < 32) {
    const std::uint8_t op = bytes.Next();
    if (templ == 0 || op % 8 == 0) {
      ++templ;
      value = 0;
      TMakerChildScope record(maker, templ);
      maker.WriteCell(1, MakeCell(kCellNode, nullptr, 0));
      maker.WriteCell(2, StringToCell(bytes.Text(8)));
      continue;
    }
    TMakerChildScope record(maker, templ);
    switch (op % 8) {
      case 6: {
        // A field of the template of any kind.
        const int field = 1 + bytes.Next() % 3;
        maker.WriteCell(field, FuzzCell(bytes));
        break;
      }
      case 7: {
        // A field of the last value of any kind.
        if (value == 0) break;
        TMakerChildScope values(maker, 1);
        TMakerChildScope item(maker, value);
        maker.WriteCell(1 + bytes.Next() % 4, FuzzCell(bytes));
        break;
      }
      default: {
        ++value;
        TMakerChildScope values(maker, 1);
        TMakerChildScope item(maker, value);
        maker.WriteCell(1, StringToCell(kTemplUids[bytes.Next() % std::size(kTemplUids)]));
        if (PCell cell = FuzzCell(bytes)) maker.WriteCell(2, cell);
        maker.WriteCell(3, BooleanToCell(op & 0x10 ? -1 : 0));
        break;
      }
    }
  }
  return maker.DetachTree(true);
}

struct TTemplateSetting {
  TTemplateSetting() {
    comprops::MakeGlobalPropMan();
    comprops::TPropMan& manager = *comprops::GlobalPropMan();
    manager.RegisterAdapters({&TFakeLabelAdapter::ClassInfo(), &TFakePanelAdapter::ClassInfo()});
    RegisterTemplatePropAdapter(manager);
    Plugin = new TPropTemplatePlugin();
  }
  TPropTemplatePlugin* Plugin;  // lives for the process
};

TTemplateSetting& TemplateSetting() {
  static TTemplateSetting* setting = new TTemplateSetting;
  return *setting;
}

// Runs the dialog, answered by the low bit of the next byte.
bool RunAnswered(TKRCustomForm& dialog, TByteSource& bytes) {
  GAnswerOk = (bytes.Next() & 1) != 0;
  dialog.SetParent(fuzz::DesignerFuzzSetting().Desktop);
  return dialog.Execute();
}

void TemplatesInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return;
  TTemplateSetting& templates = TemplateSetting();
  TPropTemplatePlugin& plugin = *templates.Plugin;
  TByteSource bytes{data + 1, size - 1};
  try {
    TConfigStore config(kTemplateStoreName);
    if (data[0] & 1) {
      config.WriteCell(kTemplateStoreValue, MakeCell(data[0] >> 1, data + 1, size - 1));
      bytes.At = bytes.Size;
    } else {
      config.WriteCell(kTemplateStoreValue, BuildStoredTemplates(bytes));
    }
  } catch (const std::exception&) {
    return;  // the store refused the value
  }
  plugin.Templates().Clear();
  plugin.SessionOpened();
  TTemplateList& list = plugin.Templates();
  if (!plugin.LoadError().empty()) {
    if (list.Count() != 0) std::abort();
  } else {
    // A loaded list saves and loads again to the same bytes.
    const TCellHolder saved = list.SaveToCell();
    TTemplateList again;
    try {
      again.LoadFromCell(saved.get());
    } catch (const std::exception&) {
      std::abort();
    }
    if (again.Count() != list.Count()) std::abort();
    if (!SameCell(again.SaveToCell().get(), saved.get())) std::abort();
  }

  TFakeEntity label(false);
  TFakeEntity panel(true);
  comprops::TPropMan* manager = comprops::GlobalPropMan();
  // The tool's combo box over the label's values.
  TCPropTemplate tool(kTemplatePropUid, "Общие");
  tool.SetValues(CollectEntityValues(manager, &label));
  {
    std::unique_ptr<comprops::TComPropEditor> editor(tool.NewBarEditor(nullptr));
    auto* bar = dynamic_cast<TTemplateTBEditor*>(editor.get());
    if (!bar) std::abort();
    bar->ShowValue();
    if (bar->Combo()->GetItems()->Count() != list.Count() + 1) std::abort();
  }

  // Both dialogs, answered.
  try {
    TTemplateList copy;
    copy.Assign(list);
    TTemplListDialog listDialog;
    listDialog.SetList(&copy);
    listDialog.SetSource(tool.Values());
    RunAnswered(listDialog, bytes);
    if (list.Count() > 0) {
      std::unique_ptr<TComValues> clone =
          TComValues::Clone(list.Template(bytes.Next() % list.Count()));
      TTemplateEditDialog editDialog;
      editDialog.SetTemplate(clone.get());
      RunAnswered(editDialog, bytes);
    }
  } catch (const std::exception&) {
  }

  // Every template (the first few) matched and applied to both stand-ins.
  for (int i = 0; i < list.Count() && i < 16; ++i) {
    for (TFakeEntity* entity : {&label, &panel}) {
      std::unique_ptr<comprops::TPropList> props = manager->GetEntityProps(entity);
      auto* prop = dynamic_cast<TCPropTemplate*>(props->FindProp(kTemplatePropUid));
      if (!prop) std::abort();
      prop->ReadValue();
      if (!prop->Values()) std::abort();
      TComValues::Matches(*list.Template(i), *prop->Values());
      prop->SetValues(TComValues::Clone(list.Template(i)));
      try {
        prop->NotifyEdited();
      } catch (const std::exception&) {
        // A value that does not fit its property.
      }
    }
  }
  plugin.SessionClosing();
}

void HotKeyInput(const std::uint8_t* data, std::size_t size) {
  // The action's editor works in a file-store context under the client scripts' root, which
  // the program's start makes.
  static const bool rooted = [] {
    RegisterScriptUnits();
    if (!RootScriptContext()) RegisterClientUnits();
    return true;
  }();
  (void)rooted;
  const std::string text(reinterpret_cast<const char*>(data), size);
  TKRActionScript action;
  action.SetShortCut(plat::TextToShortCut("Ctrl+Q"));
  TKRActionScriptPropPanel panel(fuzz::DesignerFuzzSetting().Desktop);
  panel.SetAction(&action);
  panel.LoadValues();
  panel.HotKeyEdit()->Text().SetText(text);
  panel.ApplyValues();
  const plat::TShortCut shortCut = action.ShortCut();
  if (shortCut != plat::TextToShortCut(text)) std::abort();
  const std::string shown = shortCut ? plat::ShortCutToText(shortCut) : std::string();
  if (shortCut && plat::TextToShortCut(shown) != shortCut) std::abort();
  panel.LoadValues();
  if (panel.HotKeyEdit()->Text().Text() != shown) std::abort();
}

}  // namespace

// --- The data-source properties dialog ----------------------------------------------------------

// The value types whose attributes get a typed default.
constexpr std::int32_t kOptionKinds[] = {4, 5, 7, 8, 10, 11, 12, 13, 14, 15, 22, 24};
constexpr int kOptionKindCount = static_cast<int>(sizeof(kOptionKinds) / sizeof(kOptionKinds[0]));
std::int32_t GOptionClass = 0;
std::int32_t GOptionAttrs[kOptionKindCount] = {};

// A class with one attribute of each value type, added to the setting's model.
void AddOptionClass(TMetaConstructor& mc) {
  TType* holder = mc.CreateType("Виды значений", tkClass, 31);
  GOptionClass = holder->IDT;
  for (int i = 0; i < kOptionKindCount; ++i) {
    // A time value needs an exactness of 4 to 6; every other kind takes 0.
    const std::int16_t exactness = kOptionKinds[i] == 12 ? 6 : 0;
    GOptionAttrs[i] = mc.CreateAttr(GOptionClass, "Вид " + std::to_string(kOptionKinds[i]), 0,
                                    exactness, {}, 0, 0, 0, "", PhysSingle, kOptionKinds[i])->IDA;
  }
}

TClDataSource& OptionSource() {
  static TClDataSource* source = [] {
    auto* made = new TClDataSource;
    made->SetClassAddr(std::make_unique<TOMTypeAddr>(GOptionClass));
    made->SetName("Источник");
    return made;
  }();
  return *source;
}

std::string InputText(const std::uint8_t* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 256));
}

std::unique_ptr<TDSPropsDialog> ShowPropsDialog() {
  auto dialog = std::make_unique<TDSPropsDialog>();
  dialog->SetParent(fuzz::DesignerFuzzSetting().Desktop);
  dialog->SetDataSource(&OptionSource());
  dialog->SetBounds(0, 0, 600, 440);
  dialog->Show();
  Run();
  return dialog;
}

void OptionDefaultInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || GOptionClass == 0) return;
  TClDataSource& source = OptionSource();
  // A filter a former input left is not this input's business.
  source.SetUserFilterText("");
  const int kind = data[0] % kOptionKindCount;
  std::unique_ptr<TDSPropsDialog> dialog = ShowPropsDialog();
  dialog->AddOption(TOMAttrAddr(GOptionClass, GOptionAttrs[kind], 0));
  TDSAttrOption* option = TDSPropsDialog::RowOption(dialog->OptionList()->FirstSelected());
  if (!option) std::abort();
  const std::unique_ptr<TAtomValue> before = TAtomValue::Copy(option->DefValue());
  bool refused = false;
  try {
    dialog->DefaultEdit()->Text().SetText(InputText(data + 1, size - 1));
  } catch (const std::exception&) {
    refused = true;
  }
  const TAtomValue* after = option->DefValue();
  if (refused) {
    if ((before == nullptr) != (after == nullptr)) std::abort();
    if (before && !before->IsEqual(*after)) std::abort();
  }
  // The detail shows the stored value again, and OK writes options that read back.
  dialog->OptionList()->ClearSelection();
  dialog->OptionList()->SelectItem(dialog->OptionList()->Items()->GetItem(0));
  try {
    dialog->ApplyValues();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "OK refused: %s\n", error.what());
    std::abort();
  }
  TDSAttrOptions read;
  read.ReadFromRecord(source.Record().CellAt(dsf::AttrOptions));
  if (read.GetCount() != 1 || source.AttrOptions().GetCount() != 1) std::abort();
  dialog.reset();
  auto empty = std::make_unique<TDSAttrOptions>();
  empty->SetClass(source.GetClassAddr());
  source.SetAttrOptions(std::move(empty));
  source.FlushAttrOptions();
}

void UserFilterInput(const std::uint8_t* data, std::size_t size) {
  if (GOptionClass == 0) return;
  TClDataSource& source = OptionSource();
  source.SetName("Источник");
  source.SetUserFilterText("");
  source.SetUserFilterUsed(false);
  std::unique_ptr<TDSPropsDialog> dialog = ShowPropsDialog();
  dialog->NameEdit()->SetTextSilently("Другое имя");
  dialog->FilterPanel()->SetText(InputText(data, size));
  bool refused = false;
  try {
    dialog->ApplyValues();
  } catch (const std::exception&) {
    refused = true;
  }
  if (refused) {
    // Nothing is written before the text is known to parse.
    if (source.GetName() != "Источник" || !source.GetUserFilterText().empty()) std::abort();
    return;
  }
  if (source.GetName() != "Другое имя") std::abort();
}

// --- Help command lines ----------------------------------------------------------------------

// Help documents of the run's folder whose names the command line must carry whole.
// (Backslashes separate folders in engine paths: the reference text brings them.)
constexpr const char* kHelpNames[] = {"a b.htm", "q\"uote\" \"x.htm", "$(touch pwned);`x` 'y'.pdf",
                                      "%1 %2.htm", "tab\there.HTM", "end quote\""};

// A program that is never there: a start attempt fails and is ignored.
const std::string& HelpOpener() {
  static const std::string opener = fuzz::ProcessPath("typed_property", "_no_opener");
  return opener;
}

const std::string& HelpFolder() {
  static const std::string folder = [] {
    const std::string made = fuzz::ProcessPath("typed_property", "_help");
    plat::ForceDirectories(made);
    for (const char* name : kHelpNames) {
      fuzz::WriteFile(JoinPath(made, name), reinterpret_cast<const std::uint8_t*>("help"), 4);
    }
    return made;
  }();
  return folder;
}

void HelpCommandInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return;
  const bool browser = (data[0] & 1) != 0;
  const bool start = (data[0] & 2) != 0;
  const int named = (data[0] >> 2) & 3;
  const std::size_t length = std::min<std::size_t>(data[1], size - 2);
  std::string reference(reinterpret_cast<const char*>(data + 2), length);
  const std::string anchor(reinterpret_cast<const char*>(data + 2 + length),
                           std::min<std::size_t>(size - 2 - length, 256));
  if (named != 0) {
    const std::size_t pick = reference.empty() ? 0 : static_cast<std::uint8_t>(reference[0]);
    reference = JoinPath(HelpFolder(), kHelpNames[pick % std::size(kHelpNames)]) +
                (named == 2 ? reference : std::string());
  }
  plat::SetDocumentOpener(HelpOpener());
  std::string line;
  std::string file;
  try {
    line = HelpCommandLineOf(reference, anchor, browser);
    file = ResolveHelpFile(reference);
  } catch (const std::exception& error) {
    // A name the path layer refuses; the error says why.
    if (*error.what() == 0) std::abort();
    return;
  }
  if (file.empty()) {
    if (!line.empty()) std::abort();
  } else {
    // The opener and the target, each one argument, nothing more.
    const std::vector<std::string> expected = {HelpOpener(), HelpTarget(file, anchor, browser)};
    if (HelpCommandArgs(line) != expected) {
      std::fprintf(stderr, "help command line \"%s\" splits otherwise\n", line.c_str());
      std::abort();
    }
  }
  {
    TUserHelpPropPanel panel(fuzz::DesignerFuzzSetting().Desktop);
    panel.Values() = {reference, anchor, browser};
    panel.LoadValues();
    std::string shown;
    try {
      shown = HelpCommandLineOf(panel.FileCombo()->GetText(), panel.AnchorEdit()->Text().Text(),
                                panel.BrowserCheck()->Checked());
    } catch (const std::exception&) {
      shown.clear();
    }
    if (panel.CommandMemo()->Text().Text() != shown) std::abort();
  }
  if (!start) return;
  try {
    RunHelpFile(file, anchor, browser);
  } catch (const std::exception& error) {
    // A missing file, or a name the path layer refuses; the error says which.
    if (*error.what() == 0) std::abort();
  }
}

// The fixed state is made before the first input, so that no input's time includes it.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  kr::fuzz::UseDefaultFlags(argc, argv, {"-entropic=0"});
  fuzz::DesignerFuzzModelExtension() = &AddOptionClass;
  fuzz::DesignerFuzzSetting();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  auto& setting = fuzz::DesignerFuzzSetting();
  plat::Application().OnIdle = &AnswerModalRuns;
  const int target = data[0] % 38;
  const std::uint8_t* rest = data + 1;
  const std::size_t restSize = size - 1;
  if (target < 10) {
    EditorInput(target, false, rest, restSize);
  } else if (target < 20) {
    EditorInput(target - 10, true, rest, restSize);
  } else if (target < 30) {
    CellInput(target - 20, rest, restSize);
  } else if (target == 30) {
    PaletteInput(rest, restSize);
  } else if (target == 31) {
    FontsInput(rest, restSize);
  } else if (target == 32) {
    ContainerInput(rest, restSize);
  } else if (target == 33) {
    TemplatesInput(rest, restSize);
  } else if (target == 34) {
    HotKeyInput(rest, restSize);
  } else if (target == 35) {
    OptionDefaultInput(rest, restSize);
  } else if (target == 36) {
    UserFilterInput(rest, restSize);
  } else {
    HelpCommandInput(rest, restSize);
  }
  // Nothing stays open for the next input.
  test::EndModalForms(mrCancel);
  setting.Run();
  return 0;
}
