#pragma once
// The visitor pass's layout. Fields: {{visitor}}, {{company}}, {{visited}}, {{card}}, {{from}},
// {{to}}, {{date}}, {{title}}, {{label_*}}; {{size}} is "card" or "a6", for sizes that differ.
// Qt renders a subset of HTML 4 and CSS 2 (QTextDocument): tables, fonts, colours, borders.

namespace VisitorPass {

inline constexpr const char* kTemplate = R"(<html><body style="font-family: sans-serif;">
<table width="100%" cellspacing="0" cellpadding="0">
<tr><td style="background-color: #1f3a68; color: white; font-weight: bold; font-size: {{title_pt}}pt; padding: 2px 4px;">{{title}}</td>
<td align="right" style="background-color: #1f3a68; color: white; font-size: {{small_pt}}pt; padding: 2px 4px;">{{date}}</td></tr>
</table>
<p style="font-size: {{name_pt}}pt; font-weight: bold; margin-top: 4px; margin-bottom: 0px;">{{visitor}}</p>
<p style="font-size: {{text_pt}}pt; margin-top: 0px;">{{company}}</p>
<table width="100%" cellspacing="0" cellpadding="1" style="font-size: {{text_pt}}pt;">
<tr><td width="35%" style="color: #555555;">{{label_visited}}</td><td>{{visited}}</td></tr>
<tr><td style="color: #555555;">{{label_window}}</td><td>{{from}} &ndash; {{to}}</td></tr>
<tr><td style="color: #555555;">{{label_card}}</td><td style="font-size: {{card_pt}}pt; font-weight: bold;">{{card}}</td></tr>
</table>
</body></html>
)";

} // namespace VisitorPass
