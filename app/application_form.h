// The ten questions on the framed form, the application file written from
// the answers, and the completion screen.
#pragma once

#include "app/application_record.h"

// Sets menu_done before it returns.
void run_application_form();
