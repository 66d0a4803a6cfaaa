// A text this program made from its catalogue, made again in another language. A failure is
// translated where it is detected and then stored as plain text (a task's failure, for one), so a
// text stored while the interface was in English stays English after the user chose Chinese. To show
// it in the language of the moment, the text is matched back against the catalogue: the key whose
// text (in either language) it fits, and the values that stand where that text has placeholders.
//
// Safe from any thread; nothing here fails.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tamrix::i18n {

// `text` made again in `locale` (normalised; the message language when absent): the catalogue text
// it fits, in English or Chinese, written in `locale` with the same values, each of which is made
// again the same way (a failure that quotes another). Where several texts fit, the one with the most
// fixed wording wins. A text that fits none, or fits only texts with too little fixed wording to
// tell (a bare "{{error}}"), comes back as it is; so does a text of more than 4 KiB.
std::string retranslate_program_text(std::string_view text, std::optional<std::string_view> locale = std::nullopt);

}  // namespace tamrix::i18n
