#include "ui/reports/report_page.h"
