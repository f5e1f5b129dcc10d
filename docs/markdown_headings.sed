# Doxygen input filter for the README: Doxygen shows code spans in headings as literal
# <tt> tags, so headings lose their backticks (`ostrel` becomes ostrel).
/^#/s/`//g
