// The applicant's ten answers, filled by the application form and written
// to the application file. Each is a line as typed, in code page 437.
#pragma once

#include <string>

struct ApplicationRecord {
    std::string initials;
    std::string handle;
    std::string years;
    std::string current_affiliations;
    std::string previous_affiliations;
    std::string work_per_month;
    std::string internet_access;
    std::string runs_a_bbs;
    std::string email;
    std::string contact;
};

extern ApplicationRecord application_record;
