/*
 * Asks ten questions in turn on the same rows of a framed screen, stores each typed line in the
 * shared application_record, then has the file written from that record and shows a closing text.
 * A table pairs a question's coded text with the record member that takes its answer, so one
 * function serves them all. The file is written before the closing text is shown, because that
 * text says it has been saved.
 */
#include "app/application_form.h"

#include <array>

#include "app/application_file.h"
#include "app/program_sequence.h"
#include "console/text_console.h"
#include "effects/coded_text.h"
#include "effects/key_prompt.h"
#include "effects/palette_fades.h"
#include "effects/screen_images.h"

ApplicationRecord application_record;

namespace {

struct Question {
    CodedText text;
    std::string ApplicationRecord::*field;
};

// Their leading and trailing blanks place the questions inside the frame;
// each ends in white, the colour of the answer's echo.
constexpr std::array<Question, 10> questions = {{
    {"      ^15e^09n^01ter your first 2 initia^09l^15s", &ApplicationRecord::initials},
    {"       ^15e^09n^01ter your full hand^09l^15e     ", &ApplicationRecord::handle},
    {"   ^15h^09o^01w long have you been doing asci^09i^15? ", &ApplicationRecord::years},
    {"   ^15w^09h^01at are your current affiliation^09s^15?  ", &ApplicationRecord::current_affiliations},
    {"  ^15w^09h^01at were your previous affiliation^09s^15? ", &ApplicationRecord::previous_affiliations},
    {"    ^15h^09o^01w much work can you do a mont^09h^15?   ^15$", &ApplicationRecord::work_per_month},
    {"      ^15d^09o ^01you have internet acces^09s^15?     ", &ApplicationRecord::internet_access},
    {"           ^15d^09o^01 you run a bb^09s^15?          ", &ApplicationRecord::runs_a_bbs},
    {"     ^15e^09m^01ail address (if you have ax^09s^15)   ", &ApplicationRecord::email},
    {"   ^15h^09o^01w can we get in contact with yo^09u^15? ", &ApplicationRecord::contact},
}};

constexpr std::array<CodedText, 4> completion_text = {
    "^15y^09o^01u have completed the application bitch! conta^09c^15t",
    "^15t^09h^01e file has been saved as VAQAPP.A^09P^15P",
    "^15e^09i^01ther \"qx\" or \"_3m\" on irc, or find other way ^09t^15o",
    "^15c^09o^01ntact torvalune or quorbel^09i^15x.",
};

// Blanks over row 24 from column 22 to 60, the echo of an answer of up to
// 39 characters.
constexpr CodedText answer_blanks = "                                       ";

void ask(const Question& question, bool clear_answer_line)
{
    console_goto(21, 22);
    write_coded_line(question.text);
    console_goto(22, 24);
    // The first question finds row 24 as the form image left it. Later ones blank it first, or the
    // tail of a long answer would show behind a shorter one. Writing the blanks moves the cursor,
    // so it returns to column 22 before the answer is read.
    if (clear_answer_line) {
        write_coded(answer_blanks);
        console_goto(22, 24);
    }
    application_record.*question.field = console_read_line();
}

}  // namespace

void run_application_form()
{
    fade_out(40);
    console_clear();
    show_image(form_image);
    fade_in(40);
    for (std::size_t k = 0; k < questions.size(); ++k)
        ask(questions[k], k > 0);
    // A failure here ends the program, so the completion text is not reached without a written
    // file.
    write_application_file();
    fade_out(40);
    console_clear();
    for (CodedText line : completion_text)
        write_coded_line(line);
    fade_in(40);
    key_prompt();
    // run_menu tests this once the form returns, and leaves its loop instead of reading another
    // key.
    menu_done = true;
}
