# Lists every member of the phone manager and every event of its event
# interface: dispatch ID, kind, name, and each parameter with its direction
# and type.
#
#   zavsh hosts/scripts/members.zsh
members
events
