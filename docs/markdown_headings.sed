# Doxygen input filter for the README: Doxygen shows code spans in headings as literal
# <tt> tags, so headings (outside code blocks) lose their backticks.
/^```/,/^```/b
/^#/s/`//g
