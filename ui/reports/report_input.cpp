#include "ui/reports/report_input.h"

#include "ui/reports/report_page.h"
