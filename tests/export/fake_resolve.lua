-- A fake DaVinci Resolve for the DRT export tests. It offers the scripting calls the export's script
-- uses, logs each call to FAKE_RESOLVE_LOG, and behaves as FAKE_RESOLVE_MODE says:
--   ok            imports the xmeml and "exports" it by copying it to the DRT path
--   no_resolve    Resolve() gives nothing (Resolve not running)
--   no_project    no project is open
--   import_fails  the import gives no timeline
--   export_fails  the export reports failure and writes nothing
--   silent        the export reports success but writes nothing, and the host exits with 0
--   hang          the host never ends
--   crash         the host prints to standard output only and exits with 3
-- Like the real host, a script that raises an error has it printed on standard error while the host
-- still exits with 0.
local mode = os.getenv("FAKE_RESOLVE_MODE") or "ok"
local log_path = os.getenv("FAKE_RESOLVE_LOG")
local function log(line)
  if log_path then
    local f = assert(io.open(log_path, "a"))
    f:write(line, "\n")
    f:close()
  end
end

if mode == "hang" then
  while true do end
end
if mode == "crash" then
  io.stdout:write("  host crashed  \n")
  os.exit(3)
end

local previous = { name = "Previous" }
local current = previous

local function timeline_for(xml_text)
  local t = { name = "Imported" }
  function t:Export(path, kind)
    log("Export " .. path .. " " .. tostring(kind))
    if mode == "export_fails" or mode == "silent" then return mode == "silent" end
    local f = assert(io.open(path, "wb"))
    f:write(xml_text)
    f:close()
    return true
  end
  return t
end

local pool = {}
function pool:ImportTimelineFromFile(path)
  log("ImportTimelineFromFile " .. path)
  if mode == "import_fails" then return nil end
  local f = assert(io.open(path, "rb"))
  local text = f:read("a")
  f:close()
  current = timeline_for(text)
  return current
end
function pool:DeleteTimelines(list)
  log("DeleteTimelines " .. #list .. " " .. list[1].name)
  return true
end

local project = {}
function project:GetMediaPool() return pool end
function project:GetCurrentTimeline() return current end
function project:SetCurrentTimeline(t)
  log("SetCurrentTimeline " .. t.name)
  current = t
  return true
end

local manager = {}
function manager:GetCurrentProject()
  if mode == "no_project" then return nil end
  return project
end

function Resolve()
  if mode == "no_resolve" then return nil end
  return { EXPORT_DRT = "EXPORT_DRT", GetProjectManager = function() return manager end }
end

local ok, err = pcall(dofile, arg[1])
if not ok then
  io.stderr:write(tostring(err), "\n")
end
