// The help file of the example's forms: one HTML page with a part per form, each at the anchor
// its form names, so that F1 on a form opens the page at that form's part. It is written into
// the data folder at the data start, through a temporary file renamed over the name, so that a
// start stopped midway leaves no half page; a folder that has the file keeps it (it may have
// been edited there).
#include <string>

#include "app/example/example_app.h"
#include "foundation/base/errors.h"
#include "foundation/files/engine_paths.h"
#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/folder.h"

namespace kr {

namespace {

// The page, as the engine's text; written in UTF-8, as its header says.
constexpr const char* kHelpPage = R"(<!DOCTYPE html>
<html lang="ru">
<head>
<meta charset="utf-8">
<title>Каталог: справка</title>
</head>
<body>
<h1>Каталог товаров</h1>
<p>Пример приложения: каталог небольшого магазина. F1 на любой его форме открывает эту страницу
на части об этой форме.</p>

<h2 id="desktop">Рабочий стол «Каталог»</h2>
<p>Слева дерево категорий: кнопка категории или клавиша «вправо» раскрывает вложенные в неё
категории. Справа таблица товаров выбранной категории, под ней кнопки «Создать», «Изменить» и
«Удалить». Стол занимает всё окно и следует за его размером.</p>
<p>В таблице стрелки и Page Up/Down листают, щелчок по заголовку столбца сортирует по нему.
Набранные буквы ищут товар по тексту текущего столбца; текст со «*» («*газ*») оставляет только
подходящие товары до «Отменить фильтр» (Ctrl+F). Enter или двойной щелчок правит ячейку на месте.</p>
<p>Панель инструментов над столом: «Калькулятор» (Ctrl+Alt+C), «Список окон» (Ctrl+Alt+0),
«Завершить сеанс» (снова вход в систему) и «Выйти из приложения» (Ctrl+Q).</p>

<h2 id="product-card">Карточка товара</h2>
<p>Наименование, категория, цена, дата поступления, наличие и изображение товара. Кнопка поля
«Категория» открывает список категорий для выбора; кнопка поля даты открывает календарь; меню
изображения (правая кнопка мыши) загружает, показывает, очищает или сохраняет картинку.
«Ок» сохраняет изменения, «Отмена» отказывается от них.</p>

<h2 id="product-list">Список товаров</h2>
<p>Все товары таблицей: наименование, цена, поступление и наличие. «Создать», «Изменить» и
«Удалить» под таблицей работают с текущим товаром.</p>

<h2 id="category-card">Карточка категории</h2>
<p>Название категории и родительская категория, в которую она вложена (кнопка поля открывает
список категорий). «Ок» сохраняет, «Отмена» отказывается от изменений.</p>

<h2 id="category-list">Список категорий</h2>
<p>Все категории с их родителями; из этого списка карточка товара или категории выбирает
категорию.</p>
</body>
</html>
)";

}  // namespace

void WriteExampleHelp() {
  const std::string file = MakeAbsolutePath(example::kHelpFile);
  if (plat::FileExists(file)) return;
  const std::string folder = file.substr(0, file.find_last_of('/'));
  if (!plat::DirectoryExists(folder) && !plat::ForceDirectories(folder)) {
    RaiseErrorFmt("Не удалось создать папку \"%s\"", {folder});
  }
  const std::string text = plat::AnsiToUtf8(kHelpPage);
  const std::string temporary = file + ".tmp";
  {
    plat::TFile out(temporary, plat::fmCreate);
    out.Write(text.data(), static_cast<std::int64_t>(text.size()));
    out.Flush();
  }
  if (!plat::RenameFileReplace(temporary, file)) {
    RaiseErrorFmt("Не удалось записать файл \"%s\"", {file});
  }
}

}  // namespace kr
