-- The installed documents are HTML: a link to one of the Markdown documents
-- leads to its HTML page instead, and the licence to the system's copy.
function Link(link)
  local target = link.target
  if target:match("^%a[%w+.-]*:") then
    return nil -- a URL of its own
  end
  if target == "LICENSE" then
    link.target = "/usr/share/common-licenses/GPL-3"
    return link
  end
  local path, fragment = target:match("^([^#]*%.md)(#?.*)$")
  if path then
    link.target = path:gsub("%.md$", ".html") .. fragment
    return link
  end
  return nil
end
