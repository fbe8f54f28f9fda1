// The example application that a new data folder can be given at its data start: a small shop's
// catalogue built through the engine's own interfaces, so that a newcomer who logs in sees a
// desktop with forms and data. It is data, not a part of the engine.
//
//   "Категория"   "Название" (string); "Родитель" a reference to the parent category, whose list
//                 end is "Подкатегории"; "Товары" the list end of the products' "Категория".
//   "Товар"       "Наименование" (string), "Категория" (reference), "Цена" (number),
//                 "Поступление" (date), "В наличии" (flag), "Изображение" (a picture; none
//                 of the example's products has one yet).
//   Objects: a tree of categories under the catalogue's root category, each but the root holding
//   products of its own, and about a hundred products.
//   Forms (in the designers' and in the users' form store): the user desktop "Каталог" (the tree
//   of categories, the grid of the chosen category's products, the standard buttons and the
//   report button "Прайс-лист" printing the chosen category's products), the
//   product's object form "Карточка товара" and list form "Список товаров", the category's
//   object form "Карточка категории" and list form "Список категорий" (the reference choice);
//   the product's page report "Прайс-лист" (a title sheet, then running titles, a header, a
//   table of the row number, name, category, price and arrival, and a footer; the page number
//   at the bottom).
//
//   Tool bar: a session without tool bars gets one at the top of its window with the calculator,
//   the window list, the logout and the exit.
//   Help: every example form names the help file kExampleHelpFile at its own anchor, so that F1
//   opens the part on that form; the data start writes the file into the folder (a folder that
//   has it keeps it).
//
// The data start builds it when the folder's configuration asks for it: section kExampleSection,
// key kExampleBuildKey (start.sh's default folder does). A store that has the example keeps it:
// every stage looks for what it makes before it makes it, so a data start that was stopped
// midway (even killed) finishes the example when it runs again, and nothing is doubled.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/engine_modules.h"

namespace kr {

inline constexpr const char* kExampleSection = "Example";
inline constexpr const char* kExampleBuildKey = "Build";

// The names of the example's classes, attributes and forms.
namespace example {
inline constexpr const char* kCategoryClass = "Категория";
inline constexpr const char* kCategoryName = "Название";
inline constexpr const char* kCategoryParent = "Родитель";
inline constexpr const char* kCategoryChildren = "Подкатегории";
inline constexpr const char* kCategoryProducts = "Товары";
inline constexpr const char* kProductClass = "Товар";
inline constexpr const char* kProductName = "Наименование";
inline constexpr const char* kProductCategory = "Категория";
inline constexpr const char* kProductPrice = "Цена";
inline constexpr const char* kProductArrival = "Поступление";
inline constexpr const char* kProductInStock = "В наличии";
inline constexpr const char* kProductPicture = "Изображение";
// The root of the category tree: the desktop's tree shows the categories under it.
inline constexpr const char* kRootCategory = "Каталог товаров";
inline constexpr const char* kDesktopForm = "Каталог";
inline constexpr const char* kProductCardForm = "Карточка товара";
inline constexpr const char* kProductListForm = "Список товаров";
inline constexpr const char* kCategoryCardForm = "Карточка категории";
inline constexpr const char* kCategoryListForm = "Список категорий";
// The page report of the products: a title sheet, then a table of every product (of the chosen
// category when its button on the desktop prints it).
inline constexpr const char* kPriceListForm = "Прайс-лист";
// The help file of the example's forms (in the data folder) and each form's anchor in it.
inline constexpr const char* kHelpFile = "help/example.html";
inline constexpr const char* kDesktopHelp = "desktop";
inline constexpr const char* kProductCardHelp = "product-card";
inline constexpr const char* kProductListHelp = "product-list";
inline constexpr const char* kCategoryCardHelp = "category-card";
inline constexpr const char* kCategoryListHelp = "category-list";
// The tool bar the example gives a session without tool bars.
inline constexpr const char* kToolBarCaption = "Каталог";
}  // namespace example

// The example's categories: name and parent name (empty for the root), parents first.
struct TExampleCategory {
  std::string Name;
  std::string Parent;
};
const std::vector<TExampleCategory>& ExampleCategories();

// One product of the example, made from its index (0 .. ExampleProductCount() - 1).
struct TExampleProduct {
  std::string Name;
  std::string Category;
  double Price = 0;
  std::string Arrival;  // "dd.mm.yyyy"
  bool InStock = false;
};
int ExampleProductCount();
TExampleProduct ExampleProduct(int index);

// Whether the folder's configuration asks for the example.
bool ExampleRequested();

// The data stage: the model and the objects, whatever of them the store lacks. Starts and stops
// the data itself (the data must not be started).
void BuildExampleData();
// The forms stage: the forms of both form stores, whatever of them a store lacks, in sessions on
// a screen of their own (no window is shown). Needs the data stage done.
void BuildExampleForms();
// The help file of the example's forms written into the data folder, unless it is there.
void WriteExampleHelp();
// Both stages and the help file when the configuration asks for the example; the data start's last step.
void BuildExampleApplication();

// The module record of the example (needs the reports' record): installs
// BuildExampleApplication as the data start's last step.
const plat::TEngineModule& ExampleModule();

}  // namespace kr
