# Included by the project's scripts (cmake -P): the tools they run, whose
# words and paths they read, speak untranslated, in a UTF-8 C locale that
# keeps non-ASCII letters whole. LANGUAGE goes too: glibc 2.36's translates
# under C.UTF-8. A program a script runs for the user, such as the one a
# row tests, is given its own locale where it needs one.
set(ENV{LC_ALL} C.UTF-8)
unset(ENV{LANGUAGE})
