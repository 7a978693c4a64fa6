#compdef hashbill crstrip crplus gzfind
# zsh completion for hashbill, crstrip, crplus and gzfind: nothing to
# offer. hashbill's arguments are texts of the user's own; crstrip, crplus
# and gzfind read standard input only and open no file, so a file name
# would be ignored.

case $service in
    hashbill) _message 'text to print in block letters' ;;
    *) _message 'no argument: the input is standard input' ;;
esac
