/*
 * Repeats one numbered Markdown section until the text reaches 10,000 characters and cuts it to
 * exactly that length, so every call returns the same answer and timings from different runs can
 * be compared.
 */
#pragma once

#include <QString>

namespace pevrix::bench {

// A 10,000-character answer as the service writes them: headings, lists, emphasis, links and
// code blocks.
inline QString sampleAnswer() {
    const QString section = QStringLiteral(
        "## Step %1\n"
        "Here is what the screen shows: a **build error** in *main.cpp*, caused by `std::move` on a "
        "const value. See [the guide](https://example.org/guide) for details.\n"
        "- Check the declaration of `value` and drop the `const`.\n"
        "- Rebuild with **-Wall** so the compiler warns earlier.\n"
        "  - Nested point with _emphasis_ and ~~old advice~~.\n"
        "```cpp\n"
        "int main() {\n"
        "    auto value = makeValue();\n"
        "    consume(std::move(value)); // moved, not copied\n"
        "    return 0;\n"
        "}\n"
        "```\n"
        "That should fix it; if not, paste the full log and I will look again.\n\n");
    QString text;
    for (int i = 1; text.size() < 10000; ++i)
        text += section.arg(i);
    // The cut can fall inside a section, so the text need not end with a complete block. A
    // thousand pieces of it are 10 characters each.
    return text.left(10000);
}

} // namespace pevrix::bench
