# bash completion for hashbill, crstrip, crplus and gzfind: nothing to
# offer. hashbill's arguments are texts of the user's own; crstrip, crplus
# and gzfind read standard input only and open no file, so a file name
# would be ignored. Without a completion of their own, bash (and
# bash-completion's fallback) would offer file names. Installed once under
# each program's name, as bash-completion looks a completion up by name.

_arcwares_nothing_to_offer()
{
    COMPREPLY=()
} &&
complete -F _arcwares_nothing_to_offer hashbill crstrip crplus gzfind
