# fish completion for hashbill, crstrip, crplus and gzfind: nothing to
# offer, not even file names. hashbill's arguments are texts of the user's
# own; crstrip, crplus and gzfind read standard input only and open no
# file, so a file name would be ignored. Installed once under each
# program's name, as fish looks a completion up by name.
complete -c hashbill -f
complete -c crstrip -f
complete -c crplus -f
complete -c gzfind -f
