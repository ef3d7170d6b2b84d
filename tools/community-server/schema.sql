-- The community's database. Every rule lives here: the HTTP layer runs each request as one transaction
-- under the role anon (nobody signed in) or authenticated (the claims of a checked access token,
-- read back by auth.uid()), and row-level security, column privileges, checks and triggers decide the
-- rest. The auth schema belongs to the server's own sign-in service and is not reachable over REST.

create role anon nologin noinherit;
create role authenticated nologin noinherit;

create extension if not exists pgcrypto;

create schema auth;
grant usage on schema auth to anon, authenticated;
grant usage on schema public to anon, authenticated;

-- ---- Accounts and sign-in (the server's own) -------------------------------------------------------

create table auth.users (
    id uuid primary key default gen_random_uuid(),
    email text not null unique check (email = lower(email)),
    raw_app_meta_data jsonb not null default '{}'::jsonb,
    raw_user_meta_data jsonb not null default '{}'::jsonb,
    created_at timestamptz not null default now()
);

-- One sign-in identity of a user with one provider.
create table auth.identities (
    id uuid primary key default gen_random_uuid(),
    user_id uuid not null references auth.users (id) on delete cascade,
    provider text not null check (provider in ('apple', 'google')),
    provider_id text not null,
    identity_data jsonb not null default '{}'::jsonb,
    created_at timestamptz not null default now(),
    unique (provider, provider_id)
);

-- The addresses whose profiles are the developer's; the server writes them at each start.
create table auth.developers (email text primary key check (email = lower(email)));

-- A browser sign-in waiting for its code exchange: single use, five minutes.
create table auth.flow_state (
    auth_code text primary key,
    user_id uuid not null references auth.users (id) on delete cascade,
    code_challenge text not null,
    created_at timestamptz not null default now()
);

create table auth.sessions (
    id uuid primary key default gen_random_uuid(),
    user_id uuid not null references auth.users (id) on delete cascade,
    created_at timestamptz not null default now()
);

-- Refresh tokens by their SHA-256; each is used once and then revoked.
create table auth.refresh_tokens (
    token_hash text primary key,
    session_id uuid not null references auth.sessions (id) on delete cascade,
    revoked boolean not null default false,
    created_at timestamptz not null default now()
);

-- The signed-in user of the request, or null.
create function auth.uid() returns uuid
language sql stable
as $$
    select nullif(nullif(current_setting('request.jwt.claims', true), '')::jsonb ->> 'sub', '')::uuid
$$;
grant execute on function auth.uid() to anon, authenticated;

-- ---- Profiles -----------------------------------------------------------------------------------

create table public.profiles (
    id uuid primary key references auth.users (id) on delete cascade,
    handle text not null
        constraint profiles_handle_check check (handle ~ '^[a-z0-9_]{3,24}$')
        constraint profiles_handle_key unique,
    is_developer boolean not null default false,
    rules_version integer not null default 0,
    created_at timestamptz not null default now()
);

-- A new profile: reserved names are refused, the developer flag comes from the server's list and the
-- rules start unaccepted, whatever the row said.
create function public.profiles_before_insert() returns trigger
language plpgsql security definer set search_path = pg_catalog, public, auth
as $$
begin
    if new.handle in ('vellora', 'admin', 'developer', 'support') then
        raise exception 'That name is reserved. Try another.'
            using errcode = '23514', hint = 'community_reserved';
    end if;
    new.is_developer := exists (
        select 1 from auth.users u join auth.developers d on d.email = u.email where u.id = new.id);
    new.rules_version := 0;
    new.created_at := now();
    return new;
end
$$;
revoke execute on function public.profiles_before_insert() from public;
create trigger profiles_before_insert before insert on public.profiles
    for each row execute function public.profiles_before_insert();

alter table public.profiles enable row level security;
create policy profiles_read on public.profiles for select to anon, authenticated using (true);
create policy profiles_insert_own on public.profiles for insert to authenticated with check (id = auth.uid());
grant select on public.profiles to anon, authenticated;
grant insert (id, handle) on public.profiles to authenticated;

-- Accepts a version of the community rules for the caller; a version never goes back.
create function public.accept_community_rules(p_version integer) returns void
language plpgsql security definer set search_path = pg_catalog, public, auth
as $$
begin
    if auth.uid() is null then
        raise exception 'permission denied for function accept_community_rules' using errcode = '42501';
    end if;
    if p_version is null or p_version < 1 then
        raise exception 'The rules version must be 1 or more.' using errcode = '22023';
    end if;
    update public.profiles set rules_version = greatest(rules_version, p_version) where id = auth.uid();
    if not found then
        raise exception 'Choose a name before joining the community' using errcode = 'P0002';
    end if;
end
$$;
revoke execute on function public.accept_community_rules(integer) from public;
grant execute on function public.accept_community_rules(integer) to authenticated;

-- ---- Launches -----------------------------------------------------------------------------------

create table public.launches (
    id bigint generated always as identity primary key,
    install_id uuid not null,
    user_id uuid references auth.users (id) on delete set null,
    platform text not null check (char_length(platform) between 1 and 40),
    build bigint not null check (build > 0),
    created_at timestamptz not null default now()
);
create index launches_install_time on public.launches (install_id, created_at desc);
-- No policies and no grants: only record_launch writes here, and nobody reads over REST.
alter table public.launches enable row level security;

-- Records a launch of an install, at most one a minute (more: PT429, nothing written).
create function public.record_launch(p_install uuid, p_platform text, p_build bigint) returns void
language plpgsql security definer set search_path = pg_catalog, public, auth
as $$
begin
    perform pg_advisory_xact_lock(hashtextextended(p_install::text, 0));
    if exists (select 1 from public.launches
               where install_id = p_install and created_at > now() - interval '1 minute') then
        raise exception 'This install''s launch was recorded less than a minute ago.' using errcode = 'PT429';
    end if;
    insert into public.launches (install_id, user_id, platform, build)
        values (p_install, auth.uid(), p_platform, p_build);
end
$$;
revoke execute on function public.record_launch(uuid, text, bigint) from public;
grant execute on function public.record_launch(uuid, text, bigint) to anon, authenticated;

-- Signs an address in with a provider: the user made on first sign-in (with the provider's name, when
-- it gave one), the identity added, and the providers listed in the app metadata. The server's own.
create function auth.sign_in_identity(p_email text, p_provider text, p_full_name text) returns uuid
language plpgsql
as $$
declare
    v_user uuid;
begin
    insert into auth.users (email, raw_user_meta_data)
        values (p_email, case when p_full_name is null then '{}'::jsonb
                              else jsonb_build_object('full_name', p_full_name) end)
        on conflict (email) do nothing;
    select id into v_user from auth.users where email = p_email;
    insert into auth.identities (user_id, provider, provider_id, identity_data)
        values (v_user, p_provider, p_email, jsonb_build_object('email', p_email))
        on conflict (provider, provider_id) do nothing;
    update auth.users
        set raw_app_meta_data = raw_app_meta_data
            || jsonb_build_object('provider', coalesce(raw_app_meta_data ->> 'provider', p_provider),
                                  'providers', (select jsonb_agg(distinct provider) from auth.identities
                                                where user_id = v_user))
        where id = v_user;
    return v_user;
end
$$;
revoke execute on function auth.sign_in_identity(text, text, text) from public;

-- The user as the sign-in service shows it.
create function auth.user_json(p_user uuid) returns json
language sql stable
as $$
    select json_build_object('id', upper(u.id::text), 'aud', 'authenticated', 'role', 'authenticated',
                             'email', u.email, 'app_metadata', u.raw_app_meta_data,
                             'user_metadata', u.raw_user_meta_data, 'created_at', u.created_at)
    from auth.users u where u.id = p_user
$$;
revoke execute on function auth.user_json(uuid) from public;
