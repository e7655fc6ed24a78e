# The text editor: typing and wrap, new rows and tab fields, cursor, line
# keys, deletion and search.
target_sources(enginetext PRIVATE textedit.cpp textrows.cpp textmove.cpp)
